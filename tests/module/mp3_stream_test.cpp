// The MP3 stream from open to the host's reads: the payloads of the MP3 tags
// joined are one stream, cut into frames that may run across tags, with
// ID3v2 tags stepped over; the rate and channels come from the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/tag_scan.h"
#include "host/counted_object.h"
#include "patterned_file.h"
#include "plugin/report.h"
#include "sources/audio_source.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

const uint8_t Mp3Flags44kStereo = audioFlags(2, 3, true, true);

// 417-byte MPEG-1 frames at 128 kbit/s and 44.1 kHz, each filled with its
// own byte after the header, so that a read of the wrong bytes shows.
Bytes frame(uint8_t fill, uint32_t sampleRate = 44100) {
    Bytes out = mp3Frame(MpegVersion::Mpeg1, 128, sampleRate);
    std::memset(out.data() + 4, fill, out.size() - 4);
    return out;
}
const Bytes F1 = frame(0x11), F2 = frame(0x22), F3 = frame(0x33), F4 = frame(0x44);

Bytes first(const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + count);
}
Bytes from(const Bytes& bytes, size_t start) { return Bytes(bytes.begin() + start, bytes.end()); }

// A file of audio tags only, every one with the same flags, 26 ms apart.
// A file opened the way the plug-in opens it, with its audio source.
class Opened {
public:
    explicit Opened(const Bytes& bytes) : file_(bytes) {
        open(data, file_.widePath().c_str());
        if (!data.audioTags.empty()) {
            EXPECT_TRUE(handOut<FlvAudioSource>(&audio.table, &data));
            stream = as<Xsts>(audio.table);
        }
    }
    FlvFileData data;
    Held<Xads> audio;
    Xsts* stream = nullptr;

private:
    TempFile file_;
};

struct LayoutCase {
    const char* name;
    std::vector<Bytes> payloads;
    std::vector<Mp3FrameEntry> frames;
    uint32_t gathered = 0;  // how many of them run across tags
};
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class Mp3Layout : public testing::TestWithParam<LayoutCase> {};

// The frame list is the one expected, and each frame reads as its bytes in
// the joined payloads: the size question says its length, the read
// delivers exactly it, and a buffer a byte short is refused.
TEST_P(Mp3Layout, FramesAreFoundAndReadAsTheirBytesInTheStream) {
    const LayoutCase& c = GetParam();
    Opened file(mp3File(c.payloads));
    EXPECT_EQ(file.data.mp3Frames, c.frames);
    Bytes stream;
    for (const Bytes& payload : c.payloads)
        stream.insert(stream.end(), payload.begin(), payload.end());
    ASSERT_NE(file.stream, nullptr);
    uint32_t gathered = 0;
    for (size_t i = 0; i < file.data.mp3Frames.size(); ++i) {
        const Mp3FrameEntry& entry = file.data.mp3Frames[i];
        const uint64_t start = file.data.audioTagStart[entry.tagIndex] + entry.offsetInTag;
        if (entry.offsetInTag + entry.frameLength > file.data.audioTags[entry.tagIndex].size())
            ++gathered;
        ASSERT_LE(start + entry.frameLength, stream.size()) << i;
        uint32_t bytes = 0, samples = 0;
        EXPECT_TRUE(file.stream->readSamples(int64_t(i), 1, nullptr, 0, &bytes, &samples));
        EXPECT_EQ(bytes, entry.frameLength) << i;
        EXPECT_EQ(samples, 1u) << i;
        Bytes buffer(entry.frameLength + 8, 0xEE);
        EXPECT_FALSE(file.stream->readSamples(int64_t(i), 1, buffer.data(), entry.frameLength - 1,
                                              &bytes, &samples))
            << i;
        ASSERT_TRUE(file.stream->readSamples(int64_t(i), 1, buffer.data(), uint32_t(buffer.size()),
                                             &bytes, &samples));
        ASSERT_EQ(bytes, entry.frameLength) << i;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + bytes, stream.begin() + start))
            << "frame " << i;
        EXPECT_EQ(buffer[bytes], 0xEE) << i;
    }
    EXPECT_EQ(gathered, c.gathered);
    // The host's buffer for one sample holds the longest frame.
    EXPECT_GE(file.data.audioFormat.wfx.nBlockAlign, 417);
}

const Bytes Stream6 = concat({F1, F2, F3, F4, F1, F2});  // 2502 bytes
const Bytes Junk = Bytes(10, 0x55);

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3Layout,
    testing::Values(
        // Whole frames in each tag, as most writers put them: a tag whose
        // first byte is no header loses that byte, and its frames are found
        // again after it.
        LayoutCase{"WholeFramesAfterABadFirstByte",
                   {concat({F1, F2}), concat({Bytes{0}, F3, F4}), F1},
                   {{0, 0, 417}, {0, 417, 417}, {1, 1, 417}, {1, 418, 417}, {2, 0, 417}}},
        // One stream cut every 500 bytes: every frame, the last one running
        // exactly to the end of the stream.
        LayoutCase{
            "CutEvery500Bytes",
            cutEvery(Stream6, 500),
            {{0, 0, 417}, {0, 417, 417}, {1, 334, 417}, {2, 251, 417}, {3, 168, 417}, {4, 85, 417}},
            5},
        LayoutCase{"HeaderCutAfterTwoBytes",
                   {concat({F1, first(F2, 2)}), concat({from(F2, 2), F3})},
                   {{0, 0, 417}, {0, 417, 417}, {1, 415, 417}},
                   1},
        LayoutCase{"FrameAcrossAnEmptyTagAndAOneByteTag",
                   {concat({F1, first(F2, 200)}), {}, Bytes{F2[200]}, concat({from(F2, 201), F3})},
                   {{0, 0, 417}, {0, 417, 417}, {3, 216, 417}},
                   1},
        LayoutCase{"LastFrameRunsExactlyToTheEnd",
                   {concat({F1, first(F2, 100)}), from(F2, 100)},
                   {{0, 0, 417}, {0, 417, 417}},
                   1},
        LayoutCase{"StreamEndsInsideAFrame",
                   {concat({F1, first(F2, 100)}), first(from(F2, 100), 200)},
                   {{0, 0, 417}}},
        // The header says 417 bytes, but no header follows them: the next tag
        // starts afresh and its frames are found as they always were.
        LayoutCase{"AcrossTagsWithoutAHeaderAfterIt",
                   {concat({F1, first(F2, 100)}), concat({F3, F4})},
                   {{0, 0, 417}, {1, 0, 417}, {1, 417, 417}}},
        LayoutCase{"AcrossTagsBeforeAHeaderOfAnotherRate",
                   {concat({F1, first(F2, 100)}), concat({from(F2, 100), frame(0x55, 48000)}), F3},
                   {{0, 0, 417}, {2, 0, 417}}},
        LayoutCase{"Id3AtTheStart",
                   {concat({id3v2Tag(51), F1, F2}), F3},
                   {{0, 51, 417}, {0, 468, 417}, {1, 0, 417}}},
        LayoutCase{"Id3CutAcrossTwoTags",
                   {concat({F1, first(id3v2Tag(51), 20)}), concat({from(id3v2Tag(51), 20), F2})},
                   {{0, 0, 417}, {1, 31, 417}}},
        // An ID3v2 tag that holds frame-like bytes over several tags is
        // stepped over whole; one that claims more than the stream holds is
        // no tag, and the next tag starts afresh.
        LayoutCase{"Id3OverSeveralTagsHoldingFrames",
                   {first(id3v2Tag(10 + 417 + 417), 10), concat({F1, F2}), F3},
                   {{2, 0, 417}}},
        LayoutCase{"Id3LongerThanTheStream",
                   {concat({F1, first(id3v2Tag(5000), 10)}), concat({F2, F3})},
                   {{0, 0, 417}, {1, 0, 417}, {1, 417, 417}}},
        // Junk in the middle of a tag costs only its own bytes.
        LayoutCase{"JunkInTheMiddleCostsOnlyItself",
                   {concat({F1, Junk, F2}), F3},
                   {{0, 0, 417}, {0, 427, 417}, {1, 0, 417}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A frame longer than every tag still fits the host's buffer for one sample.
TEST(Mp3Stream, TheBlockSizeCoversAFrameLongerThanEveryTag) {
    Opened file(mp3File(cutEvery(concat({F1, F2, F3}), 100)));
    ASSERT_EQ(file.data.mp3Frames.size(), 3u);
    EXPECT_EQ(file.data.maxAudioTagSize, 100u);
    EXPECT_EQ(file.data.audioFormat.wfx.nBlockAlign, 1152);
    EXPECT_EQ(file.data.audioFormat.nBlockSize, 417);
}

// --- a loss costs only the frames it touches ----------------------------------

// count 417-byte frames, each filled with a byte of its own (never 0xFF or
// "I"), so that a frame served from the wrong place shows.
std::vector<Bytes> numberedFrames(size_t count) {
    std::vector<Bytes> frames;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t fill = uint8_t(1 + i % 200);
        frames.push_back(frame(fill == 'I' ? 0xFE : fill));
    }
    return frames;
}

Bytes joined(const std::vector<Bytes>& frames, size_t from, size_t to) {
    Bytes out;
    for (size_t i = from; i < to; ++i) out.insert(out.end(), frames[i].begin(), frames[i].end());
    return out;
}

struct LossCase {
    const char* name;
    size_t frameCount;
    // The payloads of the MP3 tags, made from the frames.
    std::function<std::vector<Bytes>(const std::vector<Bytes>& frames)> payloads;
    std::vector<size_t> lost;  // the frames the editor does not get
};
void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class Mp3Loss : public testing::TestWithParam<LossCase> {};

// Each frame the editor gets is the whole frame it was, in order, and only
// the frames the damage touches are missing.
TEST_P(Mp3Loss, OnlyTheFramesTheDamageTouchesAreMissing) {
    const LossCase& c = GetParam();
    const std::vector<Bytes> frames = numberedFrames(c.frameCount);
    Opened file(mp3File(c.payloads(frames)));
    ASSERT_NE(file.stream, nullptr);
    std::vector<size_t> expected;
    for (size_t i = 0; i < frames.size(); ++i)
        if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) expected.push_back(i);
    ASSERT_EQ(file.data.mp3Frames.size(), expected.size());
    Bytes buffer(1441);
    for (size_t sample = 0; sample < expected.size(); ++sample) {
        uint32_t bytes = 0, samples = 0;
        ASSERT_TRUE(file.stream->readSamples(int64_t(sample), 1, buffer.data(),
                                             uint32_t(buffer.size()), &bytes, &samples));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + bytes), frames[expected[sample]])
            << "sample " << sample << " is frame " << expected[sample];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3Loss,
    testing::Values(
        // 78 frames cut into tags of 1000 bytes, the thirteenth zeroed as a
        // partial download leaves it: the three frames whose headers it held
        // are lost, and the one before them, which runs into it.
        LossCase{"ATagZeroedInTheMiddle",
                 78,
                 [](const std::vector<Bytes>& f) {
                     std::vector<Bytes> tags = cutEvery(joined(f, 0, f.size()), 1000);
                     std::fill(tags[12].begin(), tags[12].end(), 0);
                     return tags;
                 },
                 {28, 29, 30, 31}},
        // Two MP3 files joined: an ID3v2 tag right after a frame that runs
        // across two tags.
        LossCase{
            "AnId3TagBetweenTwoFrames",
            78,
            [](const std::vector<Bytes>& f) {
                return cutEvery(concat({joined(f, 0, 41), id3v2Tag(300), joined(f, 41, 78)}), 1000);
            },
            {}},
        LossCase{"AnId3TagAfterTheNinetyNinthOf2000Frames",
                 2000,
                 [](const std::vector<Bytes>& f) {
                     return cutEvery(concat({joined(f, 0, 99), id3v2Tag(300), joined(f, 99, 2000)}),
                                     1024);
                 },
                 {}}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// --- rate and channels from the frames ---------------------------------------

struct RateCase {
    const char* name;
    uint8_t flags;
    Bytes frame;
    uint32_t sampleRate;
    uint16_t channels;
    uint32_t samplesPerFrame;
};
void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class Mp3FrameFormat : public testing::TestWithParam<RateCase> {};

// The format, the stream's rate and the report all say what the frames are,
// whatever the flags byte could express.
TEST_P(Mp3FrameFormat, TheFramesDecideTheRateAndTheChannels) {
    const RateCase& c = GetParam();
    Opened file(mp3File(std::vector<Bytes>(40, concat({c.frame, c.frame})), c.flags));
    const WAVEFORMATEX& wave = file.data.audioFormat.wfx;
    EXPECT_EQ(wave.nSamplesPerSec, c.sampleRate);
    EXPECT_EQ(wave.nChannels, c.channels);
    EXPECT_EQ(file.data.samplesPerMp3Frame, c.samplesPerFrame);
    ASSERT_NE(file.stream, nullptr);
    StreamDescription info{};
    file.stream->getStreamInfo(info);
    ASSERT_NE(info.rateDenominator, 0u);
    EXPECT_DOUBLE_EQ(double(info.rateNumerator) / info.rateDenominator,
                     double(c.sampleRate) / c.samplesPerFrame);
    EXPECT_EQ(info.sampleCount, 80);
    const std::string report = buildReportText(file.data);
    EXPECT_NE(report.find("Sample rate: " + std::to_string(c.sampleRate) + " Hz"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Channels: " + std::to_string(c.channels)), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3FrameFormat,
    testing::Values(RateCase{"Mpeg1At48kUnderThe44kCode", Mp3Flags44kStereo,
                             mp3Frame(MpegVersion::Mpeg1, 128, 48000), 48000, 2, 1152},
                    RateCase{"Mpeg1At32kUnderThe44kCode", Mp3Flags44kStereo,
                             mp3Frame(MpegVersion::Mpeg1, 128, 32000), 32000, 2, 1152},
                    RateCase{"Mpeg2At24kUnderThe22kCode", audioFlags(2, 2, true, true),
                             mp3Frame(MpegVersion::Mpeg2, 64, 24000), 24000, 2, 576},
                    RateCase{"MonoFramesUnderAStereoFlag", Mp3Flags44kStereo,
                             mp3Frame(MpegVersion::Mpeg1, 128, 44100, false, ChannelModeMono),
                             44100, 1, 1152},
                    RateCase{"FlagsThatAgreeChangeNothing", Mp3Flags44kStereo,
                             mp3Frame(MpegVersion::Mpeg1, 128, 44100), 44100, 2, 1152}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Without a frame there is nothing but the flags to go by.
TEST(Mp3FrameFormat, WithoutAFrameTheFlagsStand) {
    Opened file(mp3File({Bytes(100, 0)}, audioFlags(2, 2, true, false)));
    EXPECT_TRUE(file.data.mp3Frames.empty());
    EXPECT_EQ(file.data.audioFormat.wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(file.data.audioFormat.wfx.nChannels, 1);
}

}  // namespace
}  // namespace corvalin::test
