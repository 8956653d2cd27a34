// Damaged and unusual files, opened through the module as the editor opens
// them. Once the signature matches, a file never fails open: each case names
// what the index must hold, and every case is read sample by sample and
// checked against the file's own bytes. The small cases are kept in
// tests/hostile/files/ (their README says what is wrong with each); the large
// ones are generated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "module_host.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t LargestDataSize = 0xFFFFFF;
constexpr uint32_t TimestampJump = 0x7FFFFF00;

Bytes h263Body(int width, int height, size_t length, uint8_t fill) {
    Bytes body = h263Picture(width, height, 16);
    body.resize(length, fill);
    return body;
}

// A picture header whose size code is 7, which names no size.
Bytes h263SizeCode7() {
    BitWriter bits;
    bits.put(1, 17);  // picture start code
    bits.put(0, 5);   // version
    bits.put(0, 8);   // temporal reference
    bits.put(7, 3);   // size code
    bits.put(0, 2);   // picture type
    return bits.finish(24);
}

const Bytes& mp3_128k() {
    static const Bytes frame =
        mp3Frame(MpegVersion::Mpeg1, 128, 44100, false, test::ChannelModeMono);
    return frame;
}

constexpr uint8_t Mp3Flags = audioFlags(2, 3, true, true);
constexpr uint8_t H263Key = videoFlags(1, 2);
constexpr uint8_t H263Inter = videoFlags(2, 2);

// Video at 25 frames per second and one MP3 frame per audio tag.
void regularTags(FlvWriter& w, int frames, uint32_t firstTimestamp = 0) {
    for (int i = 0; i < frames; ++i) {
        const uint32_t ts = firstTimestamp + uint32_t(i) * 40;
        w.videoTag(ts, i == 0 ? H263Key : H263Inter,
                   h263Body(352, 288, 100 + size_t(i), uint8_t(0x30 + i)));
        w.audioTag(ts, Mp3Flags, mp3_128k());
    }
}

Bytes dataOffsetFfffffff() {
    FlvWriter w;
    w.raw({'F', 'L', 'V', 1, 5}).be32(0xFFFFFFFF).be32(0);
    regularTags(w, 3);
    return w.bytes();
}

Bytes tagSizeFfffffAtEnd() {
    FlvWriter w;
    w.header();
    regularTags(w, 3);
    w.tagWithSize(TagTypeVideo, 120, LargestDataSize, concat({Bytes{H263Inter}, h263Picture(352, 288, 32)}));
    return w.bytes();
}

// The fourth MP3 tag says it holds 16 MB; the file ends long before. The
// tags behind the claim confirm themselves by their previous-tag sizes and
// are found again.
Bytes claimsHugeMp3Tags() {
    FlvWriter w;
    w.header();
    for (int i = 0; i < 3; ++i) w.audioTag(uint32_t(i) * 26, Mp3Flags, mp3_128k());
    w.tagWithSize(TagTypeAudio, 78, LargestDataSize, concat({Bytes{Mp3Flags}, mp3_128k()}));
    for (int i = 4; i < 8; ++i) w.audioTag(uint32_t(i) * 26, Mp3Flags, mp3_128k());
    return w.bytes();
}

// MP3 frames cut into audio tags of 1000 bytes, as writers that cut the
// stream by size make them.
Bytes mp3CutEvery1000(const Bytes& stream, const std::function<void(std::vector<Bytes>&)>& damage) {
    std::vector<Bytes> payloads = cutEvery(stream, 1000);
    damage(payloads);
    FlvWriter w;
    w.header(1, 9, 4);
    for (size_t i = 0; i < payloads.size(); ++i)
        w.audioTag(uint32_t(i) * 26, Mp3Flags, payloads[i]);
    return w.bytes();
}

Bytes mp3Frames(size_t count) {
    Bytes stream;
    for (size_t i = 0; i < count; ++i) stream = concat({stream, mp3_128k()});
    return stream;
}

// 24 frames; the fifth tag's payload is zeros, as a partial download leaves
// it. Frames 10 and 11 had their headers there, and frame 9 runs into it.
Bytes mp3ZeroedTag() {
    return mp3CutEvery1000(mp3Frames(24), [](std::vector<Bytes>& payloads) {
        std::fill(payloads[4].begin(), payloads[4].end(), 0);
    });
}

// 20 frames with an ID3v2 tag of 300 bytes after the third, which runs
// across the first two tags; the ID3v2 tag holds a frame header.
Bytes mp3Id3BetweenFrames() {
    Bytes id3 = id3v2Tag(300);
    std::copy(mp3_128k().begin(), mp3_128k().begin() + 4, id3.begin() + 100);
    return mp3CutEvery1000(concat({mp3Frames(3), id3, mp3Frames(17)}), [](std::vector<Bytes>&) {});
}

// Eight pairs of a picture and an MP3 tag; the fourth picture's header is
// damaged one of the ways headers are. Where the walk lands inside a payload
// it reads garbage as headers until one claims past the end; the tags are
// found again after the damaged one.
Bytes damagedPictureHeader(HeaderDamage damage) {
    FlvWriter w;
    w.header();
    std::vector<size_t> pictures;
    for (int i = 0; i < 8; ++i) {
        const uint32_t ts = uint32_t(i) * 40;
        pictures.push_back(w.videoTag(ts, i == 0 ? H263Key : H263Inter,
                                      h263Body(352, 288, 100 + size_t(i), uint8_t(0x30 + i))));
        w.audioTag(ts, Mp3Flags, mp3_128k());
    }
    Bytes bytes = w.bytes();
    damageTagHeader(bytes, pictures[3], damage);
    return bytes;
}

// 16 bytes short: the walk lands inside the picture's own payload.
Bytes tagSizeOffBy16() { return damagedPictureHeader(HeaderDamage::SizeLowByteMinus16); }
Bytes zeroedTagHeader() { return damagedPictureHeader(HeaderDamage::ZeroBytesOverHead); }
Bytes tagSizeHighByteFlipped() { return damagedPictureHeader(HeaderDamage::SizeHighByteFlipped); }
Bytes videoTagTypeFlipped() { return damagedPictureHeader(HeaderDamage::TypeTopBitSet); }

Bytes timestampJump() {
    FlvWriter w;
    w.header();
    regularTags(w, 4);
    regularTags(w, 3, TimestampJump);
    return w.bytes();
}

// Three pictures 2^30 ms apart and two MP3 frames at 0 and 2^31 - 1 ms: the
// timestamps would ask for weeks of silence, which a few hundred bytes do
// not make plausible.
Bytes timestampsWeeksApart() {
    FlvWriter w;
    w.header();
    for (uint32_t i = 0; i < 3; ++i)
        w.videoTag(i << 30, H263Key, h263Body(352, 288, 100, uint8_t(0x30 + i)));
    w.audioTag(0, Mp3Flags, mp3_128k());
    w.audioTag(0x7FFFFFFF, Mp3Flags, mp3_128k());
    return w.bytes();
}

// Two MP3 frames, then 64 ID3v2 headers inside one another, each claiming far
// past the end of the file and a byte less than the one around it, then a
// 65th ID3v2 tag that the stream holds whole, with a frame inside it, cut
// across the two tags; one more frame after it. The stream does not hold the
// 64, so the frames after them stand; the 65th is stepped over, frame and all.
Bytes mp3NestedId3() {
    Bytes stream = mp3Frames(2);
    uint32_t size = 0x0FFFFFFF;
    for (int i = 0; i < 64; ++i, size -= 11) {
        stream.insert(stream.end(), {'I', 'D', '3', 4, 0, 0});
        for (int shift = 21; shift >= 0; shift -= 7) stream.push_back(uint8_t((size >> shift) & 0x7F));
    }
    Bytes held = id3v2Tag(10);
    held[9] = uint8_t(mp3_128k().size() & 0x7F);
    held[8] = uint8_t(mp3_128k().size() >> 7);
    stream = concat({stream, held, mp3_128k(), mp3_128k()});
    const size_t cut = stream.size() - 2 * mp3_128k().size() - 10 + 200;
    FlvWriter w;
    w.header(1, 9, 4);
    w.audioTag(0, Mp3Flags, Bytes(stream.begin(), stream.begin() + long(cut)));
    w.audioTag(26, Mp3Flags, Bytes(stream.begin() + long(cut), stream.end()));
    return w.bytes();
}

// An ID3v2 header after the first of three MP3 frames claims past them; the
// next tag's previous-tag size is 0, as some writers leave it, and its three
// frames reach where the ID3v2 tag would end; the header after it claims
// 16 MB. The walk goes back to the first tag and finds the tags again after
// the damaged one: the stream never holds the ID3v2 tag whole, so the two
// frames after its header stand, as they stood before the lost tag.
Bytes mp3Id3EndsInLostTag() {
    const size_t frame = mp3_128k().size();
    // It would end 1 000 bytes into the lost tag's frames, past the two good
    // tags' frames.
    Bytes id3 = id3v2Tag(uint32_t(10 + 2 * frame + 1000));
    id3.resize(10);
    const Bytes first = concat({mp3_128k(), id3, mp3Frames(2)});
    FlvWriter w;
    w.header(1, 9, 4);
    w.audioTag(0, Mp3Flags, first);
    w.audioTag(78, Mp3Flags, mp3Frames(3), false);
    w.be32(0);
    const uint64_t damaged = w.audioTag(156, Mp3Flags, mp3_128k());
    w.audioTag(182, Mp3Flags, mp3_128k());
    w.audioTag(208, Mp3Flags, mp3_128k());
    Bytes bytes = w.bytes();
    damageTagHeader(bytes, damaged, HeaderDamage::SizeHighByteFlipped);
    return bytes;
}

Bytes timestampsBackwards() {
    FlvWriter w;
    w.header();
    const uint32_t timestamps[] = {0, 40, 80, 120, 40, 80, 120, 160, 10, 0};
    for (uint32_t ts : timestamps) w.videoTag(ts, H263Key, h263Body(176, 144, 60, uint8_t(ts)));
    return w.bytes();
}

Bytes h263AllSizeCode7() {
    FlvWriter w;
    w.header();
    for (int i = 0; i < 5; ++i) w.videoTag(uint32_t(i) * 40, i == 0 ? H263Key : H263Inter, h263SizeCode7());
    return w.bytes();
}

// H.263 whose picture headers state 65535x65535, more than the decoder
// holds: the stream is served, with no decoder.
Bytes h263Size65535() {
    FlvWriter w;
    w.header();
    for (int i = 0; i < 3; ++i)
        w.videoTag(uint32_t(i) * 40, i == 0 ? H263Key : H263Inter, h263Body(65535, 65535, 80, 0x55));
    return w.bytes();
}

// data as a zlib stream of one stored (uncompressed) deflate block.
Bytes zlibStored(const Bytes& data) {
    const auto length = uint16_t(data.size());
    Bytes out{0x78, 0x01, 0x01, uint8_t(length), uint8_t(length >> 8), uint8_t(~length),
              uint8_t(~length >> 8)};
    out.insert(out.end(), data.begin(), data.end());
    uint32_t a = 1, b = 0;  // Adler-32
    for (const uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return concat({out, {uint8_t(b >> 8), uint8_t(b), uint8_t(a >> 8), uint8_t(a)}});
}

// Screen video 64x48 of one block a frame: a picture, then two frames whose
// zlib data is garbage. The library copies the block's buffer whether or not
// it inflated, so those show the first picture again; its buffer is never
// zeroed, and before any block inflated it would show what memory held.
Bytes screenZlibGarbage() {
    FlvWriter w;
    w.header(1, 9, 1);
    for (int i = 0; i < 3; ++i) {
        // block width 64 and picture width 64, block height 64 and picture height 48
        Bytes block;
        if (i == 0) {
            Bytes pixels(64 * 48 * 3);
            for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = uint8_t(p * 7 + p / 192);
            block = zlibStored(pixels);
        } else {
            for (uint8_t b = 0; b < 20; ++b) block.push_back(uint8_t(0x78 + b * 37 + i));
        }
        const Bytes frame = concat(
            {{0x30, 0x40, 0x30, 0x30, uint8_t(block.size() >> 8), uint8_t(block.size())}, block});
        w.videoTag(uint32_t(i) * 100, videoFlags(1, 3), frame);
    }
    return w.bytes();
}

// Two MP3 tags of the largest size a tag can have, filled with whole frames.
constexpr uint32_t HugeBody = LargestDataSize - 1;
constexpr uint32_t FramesPerHugeTag = HugeBody / 417;

Bytes hugeMp3Tags() {
    FlvWriter w;
    w.header();
    Bytes body;
    body.reserve(HugeBody);
    for (uint32_t i = 0; i < FramesPerHugeTag; ++i) body.insert(body.end(), mp3_128k().begin(), mp3_128k().end());
    body.resize(HugeBody, 0);
    w.audioTag(0, Mp3Flags, body);
    w.audioTag(uint32_t(FramesPerHugeTag) * 26, Mp3Flags, body);
    return w.bytes();
}

constexpr int ManyTags = 100000;

// 100 000 audio and video tags with no data at all, then one real frame.
Bytes zeroSizeTags() {
    FlvWriter w;
    w.header();
    for (int i = 0; i < ManyTags; ++i) w.tag(i % 2 ? TagTypeVideo : TagTypeAudio, uint32_t(i), {});
    w.videoTag(0, H263Key, h263Body(352, 288, 200, 0x44));
    return w.bytes();
}

// 100 000 key frames whose data is the flags byte alone.
Bytes emptyPayloadFrames() {
    FlvWriter w;
    w.header();
    for (int i = 0; i < ManyTags; ++i) w.videoTag(uint32_t(i) * 40, H263Key);
    return w.bytes();
}

constexpr int64_t NoStream = -1;

struct HostileCase {
    const char* name;  // the file's name in tests/hostile/files/, when committed
    bool committed;
    Bytes (*build)();
    int64_t videoSamples;  // NoStream: no video source is offered
    int64_t audioSamples;
    int32_t width;
    int32_t height;
};

const HostileCase hostileCases[] = {
    // The first tag would lie 4 GB into a file of a few hundred bytes.
    {"data-offset-ffffffff", true, dataOffsetFfffffff, NoStream, NoStream, 0, 0},
    // The last tag claims 16 MB that the file does not hold: the tags before
    // it are all there.
    {"tag-size-ffffff-at-end", true, tagSizeFfffffAtEnd, 3, 3, 352, 288},
    {"claims-huge-mp3-tags", true, claimsHugeMp3Tags, NoStream, 7, 0, 0},
    // One zeroed tag costs only the frames it touches.
    {"mp3-zeroed-tag", true, mp3ZeroedTag, NoStream, 21, 0, 0},
    {"mp3-id3-between-frames", true, mp3Id3BetweenFrames, NoStream, 20, 0, 0},
    // One damaged header costs its picture alone; the timing analysis puts an
    // empty frame where it was.
    {"tag-size-off-by-16", true, tagSizeOffBy16, 8, 8, 352, 288},
    {"zeroed-tag-header", true, zeroedTagHeader, 8, 8, 352, 288},
    {"tag-size-high-byte-flipped", true, tagSizeHighByteFlipped, 8, 8, 352, 288},
    // A type of no known kind: the walk passes over the tag, as over any
    // other such tag, and reaches the end.
    {"video-tag-type-flipped", true, videoTagTypeFlipped, 8, 8, 352, 288},
    // Nothing fills a gap of 24 days: the index stays as scanned.
    {"timestamp-jump", true, timestampJump, 7, 7, 352, 288},
    {"timestamps-backwards", true, timestampsBackwards, 10, NoStream, 176, 144},
    // Pictures weeks apart are no clock: no silence between the two frames.
    {"timestamps-weeks-apart", true, timestampsWeeksApart, 3, 2, 352, 288},
    // ID3v2 tags nested however deep: the one the stream holds whole is
    // stepped over, the ones it does not hold are not there.
    {"mp3-nested-id3", true, mp3NestedId3, NoStream, 3, 0, 0},
    // The tags lost after a damaged header leave the frames before them as
    // they were, those an ID3v2 tag that the lost tags would close holds too.
    {"mp3-id3-ends-in-lost-tag", true, mp3Id3EndsInLostTag, NoStream, 5, 0, 0},
    // The probe never learns a size, and the stream is served all the same.
    {"h263-size-code-7", true, h263AllSizeCode7, 5, NoStream, 0, 0},
    // A size no decoder holds: the stream is served all the same.
    {"h263-65535x65535", true, h263Size65535, 3, NoStream, 65535, 65535},
    {"screen-zlib-garbage", true, screenZlibGarbage, 3, NoStream, 64, 48},
    {"huge-mp3-tags", false, hugeMp3Tags, NoStream, 2 * int64_t(FramesPerHugeTag), 0, 0},
    {"zero-size-tags", false, zeroSizeTags, 1, NoStream, 352, 288},
    {"empty-payload-frames", false, emptyPayloadFrames, ManyTags, NoStream, 0, 0},
};

// Test names and failure messages show the case by its name.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

fs::path committedFolder() { return fs::path(CORVALIN_SOURCE_DIR) / "tests" / "hostile" / "files"; }

Bytes readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

// The sample numbers no stream has.
const int64_t outsideNumbers[] = {-1, std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min()};

void expectEndOfStream(Xsts* stream, int64_t count) {
    for (int64_t start : {count, count + 1, outsideNumbers[0], outsideNumbers[1], outsideNumbers[2]}) {
        uint32_t bytes = 9, samples = 9;
        uint8_t buffer[8];
        EXPECT_TRUE(stream->readSamples(start, 1, buffer, sizeof buffer, &bytes, &samples)) << start;
        EXPECT_EQ(bytes, 0u) << start;
        EXPECT_EQ(samples, 0u) << start;
    }
}

void checkVideo(OpenedFile& opened, const HostileCase& c, const Bytes& content) {
    ASSERT_EQ(bool(opened.video), c.videoSamples != NoStream);
    if (!opened.video) return;
    Xsts* stream = opened.videoStream();
    const StreamDescription info = streamInfo(stream);
    ASSERT_EQ(info.sampleCount, c.videoSamples);
    EXPECT_NE(info.rateDenominator, 0u);

    VideoDescription description{};
    opened.video->getVideoInfo(description);
    EXPECT_EQ(description.pictureWidth, c.width);
    EXPECT_EQ(description.pictureHeight, c.height);

    for (int64_t sample = 0; sample < info.sampleCount; ++sample) {
        const SampleDescription where = sampleInfo(opened.video.get(), sample);
        const ReadResult read = readSample(stream, sample);
        ASSERT_TRUE(read.answered) << sample;
        ASSERT_EQ(read.samples, 1u) << sample;
        if (read.bytes == 0) continue;
        ASSERT_GE(where.bytePosition, 0) << sample;
        ASSERT_EQ(read.data, bytesAt(content, uint64_t(where.bytePosition), read.bytes)) << sample;
    }
    expectEndOfStream(stream, info.sampleCount);
    for (int64_t sample : outsideNumbers) EXPECT_FALSE(opened.video->isKey(sample));
}

void checkAudio(OpenedFile& opened, const HostileCase& c) {
    ASSERT_EQ(bool(opened.audio), c.audioSamples != NoStream);
    if (!opened.audio) return;
    Xsts* stream = opened.audioStream();
    const StreamDescription info = streamInfo(stream);
    ASSERT_EQ(info.sampleCount, c.audioSamples);
    EXPECT_NE(info.rateDenominator, 0u);
    for (int64_t sample = 0; sample < info.sampleCount; ++sample) {
        const ReadResult read = readSample(stream, sample);
        ASSERT_TRUE(read.answered) << sample;
        ASSERT_EQ(read.samples, 1u) << sample;
        // Every case's MP3 frames are the same 128 kbit/s frame.
        ASSERT_EQ(read.data, mp3_128k()) << sample;
    }
    expectEndOfStream(stream, info.sampleCount);
}

TEST_P(HostileFile, OpensWithoutMessageAndServesEverySampleFromTheFile) {
    const HostileCase& c = GetParam();
    const Bytes content = c.build();
    // The committed files are the cases themselves; they are opened from
    // where they are kept.
    TempFile generated;
    fs::path path = committedFolder() / (std::string(c.name) + ".flv");
    if (!c.committed) {
        generated.write(content);
        path = generated.path();
    }
    OpenedFile opened(path.wstring());
    EXPECT_TRUE(opened.errors.messages().empty()) << opened.errors.messages().front();
    opened.takeSources();
    checkVideo(opened, c, content);
    checkAudio(opened, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The files in tests/hostile/files/ are exactly what the cases build, and each
// is described in the folder's README. CORVALIN_WRITE_HOSTILE_FILES=1 writes
// them anew after a case changes.
TEST(HostileFiles, CommittedFilesAreTheCasesAndAreDescribed) {
    const bool rewrite = std::getenv("CORVALIN_WRITE_HOSTILE_FILES") != nullptr;
    const Bytes readmeBytes = readWhole(committedFolder() / "README.md");
    const std::string readme(readmeBytes.begin(), readmeBytes.end());
    size_t committed = 0;
    for (const HostileCase& c : hostileCases) {
        if (!c.committed) continue;
        ++committed;
        const std::string file = std::string(c.name) + ".flv";
        const fs::path path = committedFolder() / file;
        if (rewrite) FlvWriter().raw(c.build()).writeTo(path);
        EXPECT_EQ(readWhole(path), c.build()) << file << " differs from its case";
        EXPECT_NE(readme.find("`" + file + "`"), std::string::npos) << file << " is not in the README";
    }
    size_t onDisk = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(committedFolder()))
        if (entry.path().extension() == ".flv") ++onDisk;
    EXPECT_EQ(onDisk, committed) << "every file in the folder belongs to a case";
}

// The huge tags' block size wraps its 16-bit field; the rate falls back to
// the frames' own.
TEST(HostileFiles, HugeMp3TagsGiveTheFramesOwnRate) {
    TempFile file(hugeMp3Tags());
    OpenedFile opened(file.widePath());
    opened.takeSources();
    ASSERT_TRUE(opened.audio);
    const StreamDescription info = streamInfo(opened.audioStream());
    EXPECT_EQ(info.rateNumerator, 44100u);
    EXPECT_EQ(info.rateDenominator, 1152u);
}

// However far the timestamps jump or fall back, the stream's rate is the
// steps of the index as scanned over the span of its timestamps.
TEST(HostileFiles, TimestampJumpsKeepTheScannedRate) {
    struct RateCase {
        Bytes (*build)();
        uint32_t numerator;
        uint32_t denominator;
    };
    const RateCase cases[] = {
        {timestampJump, 6 * 1000, TimestampJump + 80},
        {timestampsBackwards, 9 * 1000, 0},
    };
    for (const RateCase& c : cases) {
        TempFile file(c.build());
        OpenedFile opened(file.widePath());
        opened.takeSources();
        ASSERT_TRUE(opened.video);
        const StreamDescription info = streamInfo(opened.videoStream());
        if (c.denominator == 0) {
            // First and last timestamps are equal: one frame per second.
            EXPECT_EQ(info.rateNumerator, 1u);
            EXPECT_EQ(info.rateDenominator, 1u);
        } else {
            EXPECT_EQ(info.rateNumerator, c.numerator);
            EXPECT_EQ(info.rateDenominator, c.denominator);
        }
    }
}

// Paths that name something other than a regular file: open reports one
// message and offers nothing, whatever the system makes of the reads.
TEST(HostileFiles, PathsThatAreNoRegularFile) {
    std::vector<fs::path> paths = {fs::temp_directory_path(), fs::temp_directory_path() / "corvalin-no-such-file.flv"};
#if !defined(_WIN32)
    paths.push_back("/dev/null");
    paths.push_back("/dev/zero");
#endif
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        OpenedFile opened(path.wstring());
        EXPECT_EQ(opened.errors.messages().size(), 1u);
        opened.takeSources();
        EXPECT_FALSE(opened.video);
        EXPECT_FALSE(opened.audio);
    }
}

}  // namespace
}  // namespace corvalin::test
