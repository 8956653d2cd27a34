// open: the header check, the walk over the tags, what each tag becomes in
// the index, and the finishing steps on whole files built tag by tag.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "analysis/tag_scan.h"
#include "analysis/tag_search.h"
#include "support/flv_writer.h"
#include "support/open_status.h"

namespace corvalin {
namespace {

using test::audioFlags;
using test::Bytes;
using test::concat;
using test::FlvWriter;
using test::mp3Frame;
using test::MpegVersion;
using test::TempFile;
using test::videoFlags;

// A record opened on bytes written to a temporary file.
class Scan {
public:
    // file_ is constructed before this body runs, so the bytes are in place when open reads them.
    // A failed open does not fail the test here; the tests look at status themselves.
    explicit Scan(const Bytes& bytes) : file_(bytes) {
        status = open(data, file_.widePath().c_str());
    }
    explicit Scan(const FlvWriter& writer) : Scan(writer.bytes()) {}

    FlvFileData data;
    OpenStatus status = OpenStatus::Opened;

private:
    TempFile file_;
};

// A stream with nothing but the file header and the 4-byte size field after it, 13 bytes in all,
// so the first tag a test adds starts at offset 13.
FlvWriter flv() {
    FlvWriter w;
    w.header();
    return w;
}

// Filler for tags of which only the size counts. Zeros hold no H.263 picture header, which the
// case H263AfterGarbage relies on.
Bytes zeros(size_t count) { return Bytes(count, 0); }

// --- header check -----------------------------------------------------------

struct HeaderCase {
    const char* name;
    Bytes bytes;
    bool isFlv;
};
// GoogleTest prints the case by its name rather than as a dump of its bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class HeaderCheck : public testing::TestWithParam<HeaderCase> {};

// A file that fails the check and a valid file without tags leave the same empty index, so status
// is what tells them apart.
TEST_P(HeaderCheck, SignatureAndVersion1) {
    const HeaderCase& c = GetParam();
    Scan scan(c.bytes);
    EXPECT_EQ(scan.status, c.isFlv ? OpenStatus::Opened : OpenStatus::NotFlv);
    // Either way the stream stays open and no tag is indexed.
    EXPECT_TRUE(scan.data.file.isOpen());
    EXPECT_TRUE(scan.data.videoTags.empty());
    EXPECT_TRUE(scan.data.audioTags.empty());
    EXPECT_EQ(scan.data.videoCodec, VideoNone);
    EXPECT_EQ(scan.data.audioCodec, AudioNone);
}

// The check needs four bytes: F, L, V and a version of exactly 1, so versions 0 and 2 fail. A file
// may end right after those four, or inside the data offset field, and still open.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCheck,
    testing::Values(HeaderCase{"Empty", {}, false},
                    HeaderCase{"ThreeBytes", {'F', 'L', 'V'}, false},
                    HeaderCase{"Version2", {'F', 'L', 'V', 2, 5, 0, 0, 0, 9, 0, 0, 0, 0}, false},
                    HeaderCase{"Version0", {'F', 'L', 'V', 0, 5, 0, 0, 0, 9, 0, 0, 0, 0}, false},
                    HeaderCase{"LowerCase", {'f', 'l', 'v', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, false},
                    HeaderCase{"NotFlvAtAll", Bytes(200, 0x47), false},
                    // 4 to 8 bytes with the signature: a valid file with no tags
                    HeaderCase{"FourBytes", {'F', 'L', 'V', 1}, true},
                    HeaderCase{"EightBytes", {'F', 'L', 'V', 1, 5, 0, 0, 0}, true},
                    HeaderCase{"HeaderOnly", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, true}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// What the host is told, and with which path, the input file's tests see
// through the module.
TEST(OpenFailure, AMissingFileOrNoPathCannotBeOpened) {
    const std::wstring missing =
        (std::filesystem::temp_directory_path() / "corvalin-no-such-file.flv").wstring();
    // The cast gives both list elements the same type; with a bare nullptr the loop could not
    // deduce one. The string is a variable of its own because the list holds a pointer into it.
    for (const wchar_t* path : {missing.c_str(), static_cast<const wchar_t*>(nullptr)}) {
        FlvFileData data;
        EXPECT_EQ(open(data, path), OpenStatus::CannotOpen);
        EXPECT_FALSE(data.file.isOpen());
        EXPECT_TRUE(data.videoTags.empty());
        EXPECT_TRUE(data.audioTags.empty());
    }
}

// --- the walk ---------------------------------------------------------------

TEST(Walk, FirstTagStandsAtDataOffsetPlusFour) {
    FlvWriter w = flv();
    const uint64_t at = w.videoTag(0, videoFlags(1, 2), zeros(20));
    ASSERT_EQ(at, 13u);
    Scan scan(w);
    // The entry points at the tag's data, not its header: 13 + 11 header bytes + 1 flags byte =
    // 25. The size leaves the flags byte out too, so it is 20 and not 21.
    EXPECT_EQ(scan.data.videoTags, (std::vector<TagEntry>{{25, 20 | KeyFrameFlag, 0}}));

    // A larger data offset moves the first tag; the bytes before it are not read.
    FlvWriter far;
    far.header(1, 40);
    const uint64_t farAt = far.videoTag(0, videoFlags(2, 2), zeros(20));
    // The size field after the header comes at offset 40, so the tag starts at 44 and its data at
    // 44 + 12 = 56.
    ASSERT_EQ(farAt, 44u);
    Scan farScan(far);
    EXPECT_EQ(farScan.data.videoTags, (std::vector<TagEntry>{{56, 20, 0}}));
}

// 0xFFFFFFFF tests the width of the sum: plus 4 it would wrap to 3 in 32 bits and send the walk
// back into the file. 1000 is a plain offset past a file of under 50 bytes. Neither counts as a
// failed open.
TEST(Walk, DataOffsetPastTheEndGivesNoTags) {
    for (uint32_t dataOffset : {0xFFFFFFFFu, 1000u}) {
        FlvWriter w;
        // Given a larger offset, the writer would move the tag there. So the header is written
        // with 9, its size field taken off, bytes 5 to 8 overwritten high byte first and the field
        // put back. The tag then stands at 13 while the header points elsewhere.
        w.header(1, 9).dropLast(4);
        w.bytes()[5] = uint8_t(dataOffset >> 24);
        w.bytes()[6] = uint8_t(dataOffset >> 16);
        w.bytes()[7] = uint8_t(dataOffset >> 8);
        w.bytes()[8] = uint8_t(dataOffset);
        w.be32(0);
        w.videoTag(0, videoFlags(1, 2), zeros(20));
        Scan scan(w);
        EXPECT_EQ(scan.status, OpenStatus::Opened) << dataOffset;
        EXPECT_TRUE(scan.data.videoTags.empty()) << dataOffset;
    }
}

// The type byte is compared whole. Masked to their low bits, 0x28 and 0x29 would pass for 8 and 9,
// and their bodies begin with flags bytes that would then decide a codec, 0x22 for MP3 and 0x12
// for an H.263 key frame.
TEST(Walk, TagsOfOtherTypesAndEmptyTagsArePassedOver) {
    FlvWriter w = flv();
    w.tag(test::TagTypeScript, 0, Bytes(30, 2));              // script data
    w.tag(0x28, 0, concat({{0x22}, zeros(30)}));              // 8 with another bit set
    w.tag(0x29, 0, concat({{0x12}, zeros(30)}));              // 9 with another bit set
    // An empty tag still moves the walk on by its 11 header bytes and 4 size bytes. It has no
    // flags byte, so it gives neither an entry nor a codec.
    const uint64_t empty = w.tag(test::TagTypeVideo, 0, {});  // D = 0: 15 bytes on
    const uint64_t real = w.videoTag(40, videoFlags(2, 2), zeros(10));
    ASSERT_EQ(real, empty + 15);
    w.tag(test::TagTypeAudio, 50, {});
    Scan scan(w);
    EXPECT_EQ(scan.data.videoTags, (std::vector<TagEntry>{{real + 12, 10, 40}}));
    EXPECT_TRUE(scan.data.audioTags.empty());
    EXPECT_EQ(scan.data.audioCodec, AudioNone);
}

struct EndCase {
    const char* name;
    bool lastTagWhole;  // its data ends at or before the end of the file
    Bytes tail;         // what follows the last tag's data
    uint32_t missing;   // bytes of the last tag's data not in the file
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class WalkEnd : public testing::TestWithParam<EndCase> {};

// The last tag carries 31 bytes, a flags byte and 30 more, and declares 31 plus missing. One
// missing byte is enough to keep it out of the index, while the tag before it stays and the status
// is still Opened.
TEST_P(WalkEnd, CutShortTagEndsTheWalkSilently) {
    const EndCase& c = GetParam();
    FlvWriter w = flv();
    const uint64_t first = w.videoTag(0, videoFlags(1, 2), zeros(50));
    const uint64_t last = w.tagWithSize(test::TagTypeVideo, 40, 31 + c.missing,
                                        concat({{videoFlags(2, 2)}, zeros(30)}));
    w.raw(c.tail);
    Scan scan(w);
    EXPECT_EQ(scan.status, OpenStatus::Opened);
    std::vector<TagEntry> expected{{first + 12, 50 | KeyFrameFlag, 0}};
    if (c.lastTagWhole) expected.push_back({last + 12, 30 + c.missing, 40});
    EXPECT_EQ(scan.data.videoTags, expected);
}

// The trailer value 42 is the tag's 11 + 31 bytes. Eleven bytes of tail hold the 4-byte trailer
// and only 7 of the 11 header bytes a next tag needs, so the 0x09 there, a video type, starts
// nothing. FarTooLong declares 0xFFFF1F bytes, still within the 24-bit size field.
INSTANTIATE_TEST_SUITE_P(Cases, WalkEnd,
                         testing::Values(EndCase{"EndsExactlyAtTheEnd", true, {}, 0},
                                         EndCase{"EndsWithItsTrailer", true, {0, 0, 0, 42}, 0},
                                         EndCase{"ElevenBytesOfTail", true, Bytes(11, 0x09), 0},
                                         EndCase{"OneByteShort", false, {}, 1},
                                         EndCase{"FarTooLong", false, {}, 0xFFFF00}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Walk, ScriptTagRunningPastTheEndEndsTheWalk) {
    FlvWriter w = flv();
    const uint64_t first = w.videoTag(0, videoFlags(1, 2), zeros(10));
    // A tag of a type that is passed over is still stepped across by its size, so one that claims
    // 0xFFFFFF bytes and brings 40 ends the walk just as a cut video tag does.
    w.tagWithSize(test::TagTypeScript, 0, 0xFFFFFF, Bytes(40, 1));
    Scan scan(w);
    EXPECT_EQ(scan.data.videoTags, (std::vector<TagEntry>{{first + 12, 10 | KeyFrameFlag, 0}}));
    EXPECT_EQ(scan.status, OpenStatus::Opened);
}

// --- finding the tags again after a damaged header ----------------------------

using Damage = test::HeaderDamage;

void damage(Bytes& bytes, uint64_t tag, Damage how) { test::damageTagHeader(bytes, tag, how); }

// The previous-tag size after each tag: right, or as writers get it wrong.
enum class Trailers { Right, Zero, DataSizeOnly };

// A recording of H.263 pictures and 8-bit PCM at 25 fps whose payloads read
// as headers that claim far past the end, as compressed data mostly does.
struct Recording {
    Bytes bytes;
    std::vector<uint64_t> video, audio;  // the tags' offsets
};

Recording pictureAndSound(int pairs, Trailers trailers = Trailers::Right) {
    Recording r;
    FlvWriter w = flv();
    auto trailer = [&](const Bytes& data) {
        if (trailers != Trailers::Right)
            w.be32(trailers == Trailers::Zero ? 0 : uint32_t(data.size()));
    };
    const bool right = trailers == Trailers::Right;
    w.tag(test::TagTypeScript, 0, Bytes(60, 0xEE), right);
    trailer(Bytes(60));
    for (int i = 0; i < pairs; ++i) {
        const uint32_t t = uint32_t(i) * 40;
        Bytes picture = test::h263Picture(352, 288, 16);
        picture.resize(200 + size_t(i), 0xEE);
        const Bytes video = concat({{videoFlags(i % 5 == 0 ? 1 : 2, 2)}, picture});
        r.video.push_back(w.tag(test::TagTypeVideo, t, video, right));
        trailer(video);
        const Bytes sound = concat({{audioFlags(0, 3, false, false)}, Bytes(150, 0xEE)});
        r.audio.push_back(w.tag(test::TagTypeAudio, t, sound, right));
        trailer(sound);
    }
    r.bytes = w.bytes();
    return r;
}

// The entries the walk made, without the empty frames the timing analysis
// put between them.
std::vector<TagEntry> scannedVideo(const FlvFileData& data) {
    std::vector<TagEntry> scanned;
    for (const TagEntry& entry : data.videoTags)
        if (entry.payloadOffset != 0 || entry.sizeAndFlags != 0) scanned.push_back(entry);
    return scanned;
}

template <typename Entry>
std::vector<Entry> without(std::vector<Entry> entries, size_t index) {
    entries.erase(entries.begin() + std::ptrdiff_t(index));
    return entries;
}

struct DamageCase {
    const char* name;
    Damage how;
    bool videoTag;  // else the audio tag of the pair
    size_t pair;
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class FoundAgain : public testing::TestWithParam<DamageCase> {};

// One damaged header costs the tag it heads and nothing else: the tags after
// it are found again, whatever the walk read as tags in between.
TEST_P(FoundAgain, OneDamagedHeaderCostsOnlyItsTag) {
    const DamageCase& c = GetParam();
    const Recording whole = pictureAndSound(12);
    Bytes damaged = whole.bytes;
    damage(damaged, (c.videoTag ? whole.video : whole.audio)[c.pair], c.how);
    const Scan before(whole.bytes), after(damaged);
    ASSERT_EQ(before.data.videoTags.size(), 12u);
    const std::vector<TagEntry> video = scannedVideo(before.data);
    EXPECT_EQ(scannedVideo(after.data), c.videoTag ? without(video, c.pair) : video);
    EXPECT_EQ(after.data.audioTags,
              c.videoTag ? before.data.audioTags : without(before.data.audioTags, c.pair));
    EXPECT_EQ(after.data.videoCodec, VideoH263);
    EXPECT_EQ(after.data.videoFormat.biWidth, 352);
    EXPECT_EQ(after.data.audioCodec, AudioPcm);
    // The picture lost leaves a gap in the timestamps, which the timing
    // analysis fills as it fills any other.
    if (c.videoTag && c.pair != 0 && c.pair != 11) {
        EXPECT_EQ(after.data.videoTags.size(), 12u);
        EXPECT_DOUBLE_EQ(after.data.frameRate, 25.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoundAgain,
    testing::Values(DamageCase{"VideoSizeLowByteOff16", Damage::SizeLowBytePlus16, true, 4},
                    DamageCase{"VideoZeroBytesOverHead", Damage::ZeroBytesOverHead, true, 4},
                    DamageCase{"VideoSizeHighByteFlipped", Damage::SizeHighByteFlipped, true, 4},
                    DamageCase{"VideoTypeFlipped", Damage::TypeTopBitSet, true, 4},
                    DamageCase{"AudioSizeLowByteOff16", Damage::SizeLowBytePlus16, false, 7},
                    DamageCase{"AudioZeroBytesOverHead", Damage::ZeroBytesOverHead, false, 7},
                    DamageCase{"AudioSizeHighByteFlipped", Damage::SizeHighByteFlipped, false, 7},
                    // No tag is confirmed yet: the search begins at the first tag.
                    DamageCase{"FirstPictureSizeHighByteFlipped", Damage::SizeHighByteFlipped, true,
                               0},
                    DamageCase{"FirstPictureZeroBytesOverHead", Damage::ZeroBytesOverHead, true, 0},
                    DamageCase{"LastPictureSizeLowByteOff16", Damage::SizeLowBytePlus16, true, 11}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Where nothing confirms a tag the walk cannot tell garbage from tags: it
// ends where it ends today, and keeps what it read. A file cut short keeps
// its answer however far back the last confirmed tag lies.
TEST(FoundAgain, NothingChangesWhereNoConfirmedTagFollows) {
    struct Case {
        const char* name;
        Bytes bytes;
        size_t videoTags, audioTags;
    };
    Recording zero = pictureAndSound(12, Trailers::Zero);
    damage(zero.bytes, zero.video[4], Damage::SizeHighByteFlipped);
    // Writers that leave out the header's 11 bytes.
    Recording dataSizeOnly = pictureAndSound(12, Trailers::DataSizeOnly);
    damage(dataSizeOnly.bytes, dataSizeOnly.video[4], Damage::ZeroBytesOverHead);
    Recording cut = pictureAndSound(12);
    cut.bytes.resize(cut.video[9] + 100);
    const Case cases[] = {
        {"previous-tag sizes of 0", zero.bytes, 4, 4},
        {"previous-tag sizes without the header's 11", dataSizeOnly.bytes, 4, 4},
        {"cut short inside a picture", cut.bytes, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scan scan(c.bytes);
        EXPECT_EQ(scan.status, OpenStatus::Opened);
        EXPECT_EQ(scannedVideo(scan.data).size(), c.videoTags);
        EXPECT_EQ(scan.data.audioTags.size(), c.audioTags);
    }
}

// The search passes over what only looks like a tag: each look-alike stands
// in the payload of a picture whose size claims past the end, and the walk
// must go on at the next real tag after it.
TEST(FoundAgain, LookAlikesAreNotTakenForTags) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t streamId;
        uint32_t trailer;  // 0: the right previous-tag size
        Bytes next;        // what follows it
    };
    // A tag that its own previous-tag size confirms, which the walk would
    // index if it went on from the look-alike.
    FlvWriter confirmed;
    confirmed.tag(test::TagTypeVideo, 0, concat({{videoFlags(2, 2)}, Bytes(19, 0x33)}));
    FlvWriter noType;
    noType.tag(0x77, 0, Bytes(20, 0x33));
    const Case cases[] = {
        {"a wrong previous-tag size", 9, 0, 0x12345678, confirmed.bytes()},
        {"no tag type after it", 9, 0, 0, noType.bytes()},
        {"a tag after it that runs past the end",
         9,
         0,
         0,
         {9, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0, 0, 0}},
        {"a stream id of 1", 9, 1, 0, confirmed.bytes()},
        {"a type of no known kind", 0x19, 0, 0, confirmed.bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvWriter fake;
        fake.tag(c.type, 0, Bytes(20, 0x22), false, c.streamId);
        fake.be32(c.trailer ? c.trailer : 31).raw(c.next);
        Recording r = pictureAndSound(8);
        // The look-alike goes into the fourth picture's payload, over bytes
        // that are no header.
        const uint64_t picture = r.video[3];
        std::copy(fake.bytes().begin(), fake.bytes().end(),
                  r.bytes.begin() + std::ptrdiff_t(picture + 40));
        const Scan whole(r.bytes);
        damage(r.bytes, picture, Damage::SizeHighByteFlipped);
        const Scan damaged(r.bytes);
        EXPECT_EQ(scannedVideo(damaged.data), without(scannedVideo(whole.data), 3));
        EXPECT_EQ(damaged.data.audioTags, whole.data.audioTags);
    }
}

// The next tag after a damaged one begins at most a whole tag of the
// largest size after the tag before it; the search looks no further.
TEST(FoundAgain, TheSearchEndsALongestTagOn) {
    for (const int64_t beyond : {int64_t(0), int64_t(1)}) {
        SCOPED_TRACE(beyond ? "one byte too far" : "as far as it goes");
        FlvWriter w = flv();
        const uint64_t first = w.videoTag(0, videoFlags(1, 2), test::h263Picture(352, 288));
        // A header of zeros, then bytes that read as tags of no known type
        // until one claims past the end.
        w.raw(Bytes(8, 0)).raw(Bytes(size_t(LongestTagBytes + beyond - 8), 0xEE));
        const uint64_t next = w.videoTag(40, videoFlags(2, 2), test::h263Picture(352, 288));
        w.videoTag(80, videoFlags(2, 2), test::h263Picture(352, 288));
        const Scan scan(w);
        std::vector<TagEntry> expected{{first + 12, 16 | KeyFrameFlag, 0}};
        if (!beyond) {
            expected.push_back({next + 12, 16, 40});
            expected.push_back({next + 32 + 12, 16, 80});
        }
        EXPECT_EQ(scannedVideo(scan.data), expected);
    }
}

// What the walk read as tags between the damage and the tags found again
// leaves no trace: not in the codecs it decides, nor in the MP3 stream,
// whose splitter returns to where it stood, a frame running across the gap
// included.
TEST(FoundAgain, WhatWasReadAsTagsLeavesNoTrace) {
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);  // 417 bytes
    Bytes stream;
    for (int i = 0; i < 12; ++i) stream = concat({stream, frame});
    const std::vector<Bytes> payloads = test::cutEvery(stream, 300);
    struct Case {
        const char* name;
        size_t damagedPicture;  // the audio tags before it hold that many payloads
        uint8_t fakeAudioFlags;
    };
    const Case cases[] = {
        // It would decide ADPCM before the first MP3 tag.
        {"before the first sound", 0, audioFlags(1, 3, true, true)},
        // It would hand the splitter a frame, in the middle of one that
        // runs across two tags.
        {"inside the MP3 stream", 3, audioFlags(2, 3, true, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](bool damaged) {
            FlvWriter w = flv();
            for (size_t i = 0; i < payloads.size(); ++i) {
                if (i == c.damagedPicture) {
                    // The picture's header says 25 data bytes where it has
                    // more: the walk lands on a tag inside its payload that
                    // holds a whole MP3 frame and that no previous-tag size
                    // confirms, then on a claim past the end.
                    Bytes body = test::h263Picture(176, 144, 28);
                    FlvWriter fake;
                    fake.tag(test::TagTypeAudio, 0, concat({{c.fakeAudioFlags}, frame}), false, 7);
                    body = concat({body, fake.bytes(), Bytes(200, 0xEE)});
                    const uint64_t at = w.videoTag(uint32_t(i) * 26, videoFlags(1, 2), body);
                    if (damaged) {
                        w.bytes()[at + 1] = 0;
                        w.bytes()[at + 2] = 0;
                        w.bytes()[at + 3] = 25;
                    }
                }
                w.audioTag(uint32_t(i) * 26, audioFlags(2, 3, true, true), payloads[i]);
            }
            return w.bytes();
        };
        const Scan whole(make(false)), damaged(make(true));
        EXPECT_TRUE(scannedVideo(damaged.data).empty());
        EXPECT_EQ(damaged.data.videoCodec, VideoNone);
        EXPECT_EQ(damaged.data.audioCodec, AudioMp3);
        EXPECT_EQ(damaged.data.audioTags, whole.data.audioTags);
        EXPECT_EQ(damaged.data.mp3Frames, whole.data.mp3Frames);
        EXPECT_EQ(damaged.data.mp3Frames.size(), 12u);
    }
}

// The same for the sound the plug-in decodes: a tag read between the damage
// and the tags found again adds no samples and no tag start, and leaves the
// decisions a Speex stream's first packets make (its header, its rate, the
// tags that hold no sound) as the file's own tags make them.
TEST(FoundAgain, WhatWasReadAsTagsLeavesNoTraceInDecodedSound) {
    const uint8_t adpcm = audioFlags(1, 1, true, false);
    const uint8_t nellymoser = audioFlags(6, 2, true, false);
    const uint8_t speex = audioFlags(11, 2, true, false);
    // ADPCM packets of 2-bit codes, Nellymoser blocks, Speex frames behind
    // GStreamer's header and comment; a Speex tag of no payload in front
    // decides the codec and leaves the header to come.
    const Bytes adpcmPacket = concat({{0x00}, Bytes(300, 0x5A)});
    const Bytes speexFrames(42, 0x5A);
    struct Case {
        const char* name;
        uint8_t flags;
        std::vector<Bytes> payloads;
        size_t damagedPicture;  // the audio tags before it hold that many payloads
        uint8_t fakeFlags;
        Bytes fake;
    };
    const Case cases[] = {
        {"an ADPCM packet inside the stream", adpcm, std::vector<Bytes>(6, adpcmPacket), 3, adpcm,
         adpcmPacket},
        {"Nellymoser blocks inside the stream", nellymoser, std::vector<Bytes>(6, Bytes(128, 0x33)),
         2, nellymoser, Bytes(192, 0x44)},
        {"a Speex header before the stream's own",
         speex,
         {{},
          test::speexHeaderPacket(16000, 1, 1),
          test::speexCommentPacket(),
          speexFrames,
          speexFrames,
          speexFrames},
         1,
         speex,
         test::speexHeaderPacket(8000, 0, 2)},
        {"a Speex comment where the stream has sound",
         speex,
         {test::speexHeaderPacket(16000, 1, 1), speexFrames, speexFrames, speexFrames},
         1,
         speex,
         test::speexCommentPacket()},
        // It would decide ADPCM before the first Speex tag.
        {"an ADPCM packet before the sound",
         speex,
         {test::speexHeaderPacket(16000, 1, 1), test::speexCommentPacket(), speexFrames},
         0,
         adpcm,
         adpcmPacket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](bool damaged) {
            FlvWriter w = flv();
            for (size_t i = 0; i < c.payloads.size(); ++i) {
                if (i == c.damagedPicture) {
                    // As above: a header of 25 data bytes over a picture that
                    // holds a tag no previous-tag size confirms, then bytes
                    // that claim past the end.
                    Bytes body = test::h263Picture(176, 144, 28);
                    FlvWriter fake;
                    fake.tag(test::TagTypeAudio, 0, concat({{c.fakeFlags}, c.fake}), false, 7);
                    body = concat({body, fake.bytes(), Bytes(200, 0xEE)});
                    const uint64_t at = w.videoTag(uint32_t(i) * 20, videoFlags(1, 2), body);
                    if (damaged) {
                        w.bytes()[at + 1] = 0;
                        w.bytes()[at + 2] = 0;
                        w.bytes()[at + 3] = 25;
                    }
                }
                w.audioTag(uint32_t(i) * 20, c.flags, c.payloads[i]);
            }
            return w.bytes();
        };
        const Scan whole(make(false)), damaged(make(true));
        ASSERT_EQ(whole.status, OpenStatus::Opened);
        ASSERT_EQ(whole.data.audioDecoded, 1);
        EXPECT_GT(whole.data.decodedSamples, 0u);
        EXPECT_TRUE(scannedVideo(damaged.data).empty());
        EXPECT_EQ(damaged.data.audioCodec, whole.data.audioCodec);
        EXPECT_EQ(damaged.data.audioTags, whole.data.audioTags);
        EXPECT_EQ(damaged.data.decodedTagStart, whole.data.decodedTagStart);
        EXPECT_EQ(damaged.data.decodedSamples, whole.data.decodedSamples);
        EXPECT_EQ(damaged.data.soundFirstTag, whole.data.soundFirstTag);
        EXPECT_EQ(damaged.data.speexMode, whole.data.speexMode);
        EXPECT_EQ(damaged.data.audioFormat.wfx.nSamplesPerSec,
                  whole.data.audioFormat.wfx.nSamplesPerSec);
        EXPECT_EQ(damaged.data.audioFormat.wfx.nChannels, whole.data.audioFormat.wfx.nChannels);
    }
}

// What the decoder of VP6 is given beside the index goes back as well: a
// VP6 with alpha key frame read from the payload of a damaged sound tag in
// front of the pictures leaves no colour frame length, picture size or
// size-adjustment byte of its own.
TEST(FoundAgain, WhatWasReadAsTagsLeavesNoTraceInVp6) {
    auto make = [](bool damaged) {
        FlvWriter w = flv();
        Bytes body(28, 0x80);  // 8-bit PCM, then the tag no previous-tag size confirms
        FlvWriter fake;
        fake.tag(test::TagTypeVideo, 0,
                 concat({{videoFlags(1, 5), 0x48, 0x00, 0x07, 0x77}, test::vp6KeyFrame(176, 144)}),
                 false, 7);
        body = concat({body, fake.bytes(), Bytes(200, 0xEE)});
        const uint64_t at = w.audioTag(0, audioFlags(0, 1, false, false), body);
        if (damaged) {
            w.bytes()[at + 1] = 0;
            w.bytes()[at + 2] = 0;
            w.bytes()[at + 3] = 25;
        }
        for (uint32_t i = 0; i < 4; ++i)
            w.videoTag(i * 40, videoFlags(i == 0 ? 1 : 2, 5),
                       concat({{0x84, 0x00, 0x01, uint8_t(i)}, test::vp6KeyFrame(320, 240)}));
        return w.bytes();
    };
    const Scan whole(make(false)), damaged(make(true));
    ASSERT_EQ(whole.data.videoCodec, VideoVp6Alpha);
    EXPECT_EQ(damaged.data.videoCodec, VideoVp6Alpha);
    EXPECT_EQ(damaged.data.videoTags, whole.data.videoTags);
    EXPECT_EQ(damaged.data.colourFrameLengths, whole.data.colourFrameLengths);
    EXPECT_EQ(damaged.data.colourFrameLengths,
              (std::vector<uint32_t>{0x0100, 0x0101, 0x0102, 0x0103}));
    EXPECT_EQ(damaged.data.vp6SizeAdjustment, 0x84);
    EXPECT_EQ(damaged.data.videoFormat.biWidth, 320 - 8);
    EXPECT_EQ(damaged.data.videoFormat.biHeight, 240 - 4);
    EXPECT_TRUE(damaged.data.audioTags.empty());
}

// --- video tags -------------------------------------------------------------

struct CutCase {
    const char* name;
    uint8_t flags;
    uint32_t bodySize;  // D - 1
    CodecKind kind;
    // Counted from the start of the tag: 11 header bytes, the flags byte and the codec's skip
    // bytes, none for H.263, 1 for VP6 and 4 for VP6 with alpha.
    uint32_t offsetAfterTag;
    uint32_t sizeAndFlags;
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class VideoCut : public testing::TestWithParam<CutCase> {};

// A single tag both decides the codec and is cut by it. The timestamp 1234 must come through
// unchanged, for codecs that stay VideoNone as well.
TEST_P(VideoCut, CodecDecidesSkipBytes) {
    const CutCase& c = GetParam();
    FlvWriter w = flv();
    const uint64_t at = w.videoTag(1234, c.flags, Bytes(c.bodySize, 0x11));
    Scan scan(w);
    EXPECT_EQ(scan.data.videoCodec, c.kind);
    EXPECT_EQ(scan.data.videoTags,
              (std::vector<TagEntry>{{at + c.offsetAfterTag, c.sizeAndFlags, 1234}}));
}

// When the body is shorter than the skip bytes, the size stops at 0 and does not wrap: Vp6AlphaD4
// has 3 bytes and skips 4. The offset still moves by the full skip, and an empty key frame keeps
// its flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoCut,
    testing::Values(CutCase{"H263", videoFlags(2, 2), 20, VideoH263, 12, 20},
                    CutCase{"Screen", videoFlags(2, 3), 20, VideoScreen, 12, 20},
                    CutCase{"Vp6", videoFlags(2, 4), 20, VideoVp6, 13, 19},
                    CutCase{"Vp6Alpha", videoFlags(2, 5), 20, VideoVp6Alpha, 16, 16},
                    CutCase{"Screen2", videoFlags(2, 6), 20, VideoScreen2, 12, 20},
                    CutCase{"CodecId0", videoFlags(2, 0), 20, VideoNone, 12, 20},
                    CutCase{"CodecId1", videoFlags(2, 1), 20, VideoNone, 12, 20},
                    CutCase{"H264", videoFlags(2, 7), 20, VideoNone, 12, 20},
                    CutCase{"CodecId15", videoFlags(2, 15), 20, VideoNone, 12, 20},
                    // data used up by the flags byte and the skip bytes
                    CutCase{"Vp6D1", videoFlags(2, 4), 0, VideoVp6, 13, 0},
                    CutCase{"Vp6D1Key", videoFlags(1, 4), 0, VideoVp6, 13, KeyFrameFlag},
                    CutCase{"Vp6D2Key", videoFlags(1, 4), 1, VideoVp6, 13, KeyFrameFlag},
                    CutCase{"Vp6AlphaD4", videoFlags(2, 5), 3, VideoVp6Alpha, 16, 0},
                    CutCase{"H263D1Key", videoFlags(1, 2), 0, VideoH263, 12, KeyFrameFlag},
                    // only frame type 1 is a key frame
                    CutCase{"FrameType0", videoFlags(0, 2), 5, VideoH263, 12, 5},
                    CutCase{"FrameType1", videoFlags(1, 2), 5, VideoH263, 12, 5 | KeyFrameFlag},
                    CutCase{"FrameType2", videoFlags(2, 2), 5, VideoH263, 12, 5},
                    CutCase{"FrameType3", videoFlags(3, 2), 5, VideoH263, 12, 5},
                    CutCase{"FrameType4", videoFlags(4, 2), 5, VideoH263, 12, 5},
                    // a command frame is served as an empty frame
                    CutCase{"FrameType5", videoFlags(5, 2), 5, VideoH263, 12, 0},
                    CutCase{"FrameType15", videoFlags(15, 2), 5, VideoH263, 12, 5}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A command frame whose bytes would pass for a 176x144 picture header is not
// probed: the size comes from the key frame after it, and the command frame
// stays in the index, with its timestamp, as an empty frame.
TEST(VideoTags, ACommandFrameIsAnEmptyFrameAndIsNotProbed) {
    FlvWriter w = flv();
    // The command frame comes first, so a probe that looked at it would settle on 176x144 and, as
    // the first size found wins, never reach 352x288.
    const uint64_t command = w.videoTag(0, videoFlags(5, 2), test::h263Picture(176, 144));
    const uint64_t key = w.videoTag(40, videoFlags(1, 2), test::h263Picture(352, 288));
    Scan scan(w);
    EXPECT_EQ(scan.data.videoTags,
              (std::vector<TagEntry>{
                  {command + 12, 0, 0},
                  {key + 12, uint32_t(test::h263Picture(352, 288).size()) | KeyFrameFlag, 40}}));
    EXPECT_EQ(scan.data.videoFormat.biWidth, 352);
    EXPECT_EQ(scan.data.videoFormat.biHeight, 288);
}

TEST(VideoTags, CodecIsDecidedOnceByTheFirstKnownId) {
    FlvWriter w = flv();
    // Indexed before a codec is known, so no skip byte is taken off, and it is not cut again once
    // VP6 is decided: its offset stays at 12 and its size at 20.
    const uint64_t unknown =
        w.videoTag(0, videoFlags(1, 7), zeros(20));  // before the decision: k = 0
    const uint64_t vp6 = w.videoTag(40, videoFlags(1, 4), zeros(20));
    const uint64_t h263 = w.videoTag(80, videoFlags(2, 2), zeros(20));    // still cut as VP6
    const uint64_t alpha = w.videoTag(120, videoFlags(2, 5), zeros(20));  // still cut as VP6
    Scan scan(w);
    EXPECT_EQ(scan.data.videoCodec, VideoVp6);
    EXPECT_EQ(scan.data.videoTags, (std::vector<TagEntry>{{unknown + 12, 20 | KeyFrameFlag, 0},
                                                          {vp6 + 13, 19 | KeyFrameFlag, 40},
                                                          {h263 + 13, 19, 80},
                                                          {alpha + 13, 19, 120}}));
}

TEST(VideoTags, UnknownCodecThroughoutStaysNone) {
    FlvWriter w = flv();
    std::vector<TagEntry> expected;
    for (uint32_t i = 0; i < 3; ++i) {
        // The body is a good H.263 picture, so the width of 0 below shows that no size is taken
        // from it without a known codec. The tags are indexed all the same, with the 16 bytes that
        // h263Picture makes by default.
        const uint64_t at = w.videoTag(i * 40, videoFlags(2, 7), test::h263Picture(352, 288));
        expected.push_back({at + 12, 16, i * 40});
    }
    Scan scan(w);
    EXPECT_EQ(scan.data.videoCodec, VideoNone);
    EXPECT_EQ(scan.data.videoTags, expected);
    EXPECT_EQ(scan.data.videoFormat.biWidth, 0);
    EXPECT_EQ(scan.data.videoFormat.biCompression, 0u);
}

// VP6 with alpha: the decoder gets each colour frame's length from the
// index, one per entry. A tag before the codec is known, a command frame, a
// tag of only its skip bytes and the empty frames the timing analysis puts
// into a gap have none; the lengths follow their entries over the gap.
TEST(VideoTags, ColourFrameLengthsStandBesideTheirEntries) {
    FlvWriter w = flv();
    const Bytes colour = concat({{0x00, 0x00, 0x01, 0x02}, test::vp6KeyFrame(320, 240)});
    w.videoTag(0, videoFlags(1, 7), zeros(20));
    w.videoTag(40, videoFlags(1, 5), colour);
    w.videoTag(80, videoFlags(5, 5), colour);
    w.videoTag(120, videoFlags(2, 5), concat({{0x00, 0x00, 0x00, 0x10}, zeros(30)}));
    w.videoTag(160, videoFlags(2, 5), Bytes{0x00, 0xAB, 0xCD});
    // a gap of two frames, then a frame whose offset claims more than it holds
    w.videoTag(280, videoFlags(2, 5), concat({{0x00, 0xFF, 0xFF, 0xFF}, zeros(4)}));
    w.videoTag(320, videoFlags(2, 5), concat({{0x00, 0x00, 0x00, 0x04}, zeros(4)}));
    Scan scan(w);
    ASSERT_EQ(scan.data.videoCodec, VideoVp6Alpha);
    ASSERT_EQ(scan.data.videoTags.size(), 9u) << "two empty frames fill the gap";
    EXPECT_EQ(scan.data.colourFrameLengths,
              (std::vector<uint32_t>{0, 0x0102, 0, 0x10, 0, 0, 0, 0xFFFFFF, 4}));
    EXPECT_EQ(scan.data.videoTags[5].sizeAndFlags, 0u);
    EXPECT_EQ(scan.data.videoTags[6].sizeAndFlags, 0u);
}

TEST(VideoTags, OnlyVp6WithAlphaHasColourFrameLengths) {
    for (const uint8_t codec : {2, 3, 4, 6}) {
        FlvWriter w = flv();
        w.videoTag(0, videoFlags(1, codec), concat({{0x00, 0x01, 0x02}, zeros(20)}));
        Scan scan(w);
        EXPECT_TRUE(scan.data.colourFrameLengths.empty()) << "codec " << int(codec);
    }
}

TEST(VideoTags, TimestampExtensionIsTheHighByte) {
    FlvWriter w = flv();
    // 0x01000000 has its only set bit in the extension byte, and 0xFFFFFFFF shows that the result
    // is taken as unsigned. The third timestamp is smaller than the second; the index keeps the
    // order of the file.
    w.videoTag(0x01000000, videoFlags(1, 2), zeros(4));
    w.videoTag(0xFFFFFFFF, videoFlags(2, 2), zeros(4));
    w.videoTag(0x00ABCDEF, videoFlags(2, 2), zeros(4));
    Scan scan(w);
    ASSERT_EQ(scan.data.videoTags.size(), 3u);
    EXPECT_EQ(scan.data.videoTags[0].timestamp, 16777216u);
    EXPECT_EQ(scan.data.videoTags[1].timestamp, 0xFFFFFFFFu);
    EXPECT_EQ(scan.data.videoTags[2].timestamp, 0x00ABCDEFu);
}

// --- picture size -----------------------------------------------------------

struct SizeCase {
    const char* name;
    std::vector<std::pair<uint8_t, Bytes>> tags;  // flags byte and body
    int32_t width;
    int32_t height;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class PictureSize : public testing::TestWithParam<SizeCase> {};

TEST_P(PictureSize, ProbedUntilBothAreKnown) {
    const SizeCase& c = GetParam();
    FlvWriter w = flv();
    uint32_t timestamp = 0;
    for (const auto& [flags, body] : c.tags) w.videoTag(timestamp += 40, flags, body);
    Scan scan(w);
    EXPECT_EQ(scan.data.videoFormat.biWidth, c.width);
    EXPECT_EQ(scan.data.videoFormat.biHeight, c.height);
}

// The first argument is the frame type, the second the codec id, so this is the byte 0x12: 1 for a
// key frame in the high half, 2 for H.263 in the low half.
const uint8_t H263Key = videoFlags(1, 2);
const uint8_t H263Inter = videoFlags(2, 2);
const uint8_t Vp6Key = videoFlags(1, 4);
const uint8_t Vp6Inter = videoFlags(2, 4);
const uint8_t AlphaKey = videoFlags(1, 5);

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureSize,
    testing::Values(
        SizeCase{"H263FirstFrame", {{H263Key, test::h263Picture(352, 288)}}, 352, 288},
        SizeCase{"H263Custom", {{H263Key, test::h263Picture(320, 233)}}, 320, 233},
        // once both are known, later frames are not looked at
        SizeCase{"FirstSizeWins",
                 {{H263Key, test::h263Picture(176, 144)}, {H263Key, test::h263Picture(352, 288)}},
                 176,
                 144},
        // a frame without a picture header, then one with
        SizeCase{"H263AfterGarbage",
                 {{H263Inter, zeros(16)}, {H263Key, test::h263Picture(128, 96)}},
                 128,
                 96},
        // a declared size of 0 keeps the probe going
        SizeCase{"Vp6ZeroThenReal",
                 {{Vp6Key, concat({{0}, test::vp6KeyFrame(0, 0)})},
                  {Vp6Key, concat({{0}, test::vp6KeyFrame(640, 480)})}},
                 640,
                 480},
        SizeCase{"Vp6InterThenKey",
                 {{Vp6Inter, concat({{0}, test::vp6InterFrame()})},
                  {Vp6Key, concat({{0}, test::vp6KeyFrame(320, 240)})}},
                 320,
                 240},
        // the probe sees the bytes after the skip bytes: 4 for VP6 with alpha
        SizeCase{"Vp6AlphaSkipsFour",
                 {{AlphaKey, concat({{0, 0, 0, 0}, test::vp6KeyFrame(640, 480, 0)})}},
                 640,
                 480},
        // a profile 0 header needs 8 bytes after the skip bytes; a body of
        // 4 + 7 bytes gives the probe 7, a body of 4 + 8 gives it 8
        SizeCase{"Vp6AlphaBodyOneShort",
                 {{AlphaKey, concat({{0, 0, 0, 0}, test::vp6KeyFrame(640, 480, 0, 0, 7)})}},
                 0,
                 0},
        SizeCase{"Vp6AlphaBodyJustEnough",
                 {{AlphaKey, concat({{0, 0, 0, 0}, test::vp6KeyFrame(640, 480, 0, 0, 8)})}},
                 640,
                 480},
        // the probe never reads past the tag's body, however close the next tag is
        SizeCase{"H263BodyCutBeforeHeight",
                 {{H263Key, Bytes{0x00, 0x00, 0x84, 0x00, 0x58, 0x48}}},
                 0,
                 0},
        // Screen video states its size in every frame, inter frames too
        SizeCase{
            "ScreenFromAnyFrame", {{videoFlags(2, 3), Bytes{0x30, 0x80, 0x30, 0x60}}}, 128, 96},
        SizeCase{"Screen2CutBeforeHeight", {{videoFlags(1, 6), Bytes{0x30, 0x80, 0x30}}}, 0, 0},
        // VP6's adjustment byte cuts columns at the right (high nibble) and
        // rows at the bottom (low nibble) off the coded 400x304
        SizeCase{
            "Vp6CropRows", {{Vp6Key, concat({{0x04}, test::vp6KeyFrame(400, 304)})}}, 400, 300},
        SizeCase{"Vp6CropColumnsAndRows",
                 {{Vp6Key, concat({{0xF1}, test::vp6KeyFrame(400, 304)})}},
                 385,
                 303},
        SizeCase{"Vp6AlphaCrop",
                 {{AlphaKey, concat({{0x24, 0, 0, 0}, test::vp6KeyFrame(320, 240)})}},
                 318,
                 236},
        // the byte of the key frame the size comes from counts, not the first tag's
        SizeCase{"Vp6CropOfTheSizedFrame",
                 {{Vp6Inter, concat({{0xFF}, test::vp6InterFrame()})},
                  {Vp6Key, concat({{0x08}, test::vp6KeyFrame(320, 240)})}},
                 320,
                 232},
        // a picture of no size stays 0x0 whatever the byte says
        SizeCase{"Vp6CropOfNoSize", {{Vp6Key, concat({{0xFF}, test::vp6KeyFrame(0, 0)})}}, 0, 0}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// --- audio tags -------------------------------------------------------------

TEST(AudioTags, FirstFlagsByteSetsPropertiesAndFirstKnownFormatTheCodec) {
    FlvWriter w = flv();
    // mono frames, as the deciding flags byte says
    const Bytes frame22 = mp3Frame(MpegVersion::Mpeg2, 64, 22050, false, test::ChannelModeMono);
    // sound format 3 is no codec we know, but its rate code still counts...
    const uint64_t unknown = w.audioTag(0, audioFlags(3, 3, true, true), frame22);
    // ...until the first known format decides, with its own properties
    const uint64_t mp3 = w.audioTag(26, audioFlags(2, 2, true, false), frame22);
    // after MP3 is decided, every audio tag goes to the splitter
    const uint64_t pcmFlags =
        w.audioTag(52, audioFlags(0, 1, false, true), concat({frame22, frame22}));
    Scan scan(w);
    EXPECT_EQ(scan.data.audioCodec, AudioMp3);
    EXPECT_EQ(scan.data.audioTags,
              (std::vector<TagEntry>{
                  {unknown + 12, 208, 0}, {mp3 + 12, 208, 26}, {pcmFlags + 12, 416, 52}}));
    // An entry is the tag's index, the frame's offset in the tag's data and its length. Tag 0 came
    // before the decision and was not split, so the list starts at tag 1; the 416 bytes of tag 2
    // give frames at 0 and 208.
    EXPECT_EQ(scan.data.mp3Frames,
              (std::vector<Mp3FrameEntry>{{1, 0, 208}, {2, 0, 208}, {2, 208, 208}}));
    // These are the properties of the second tag, which decided the codec; the first tag's flags
    // said 44100 Hz and stereo. 22050 Hz lies under 32000 Hz, hence 576 samples a frame.
    EXPECT_EQ(scan.data.audioFormat.wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(scan.data.audioFormat.wfx.nChannels, 1);
    EXPECT_EQ(scan.data.samplesPerMp3Frame, 576u);
}

// The first flags byte asks for 44100 Hz, 16 bits and stereo, which gives blocks of 4 bytes. The
// second tag differs in rate, sample width and channels, and the third even names MP3, yet the
// header stays as it was and no frames are split.
TEST(AudioTags, LaterFlagsDoNotChangeTheProperties) {
    FlvWriter w = flv();
    w.audioTag(0, audioFlags(0, 3, true, true), zeros(400));
    w.audioTag(10, audioFlags(0, 0, false, false), zeros(100));
    w.audioTag(20, audioFlags(2, 1, false, false), zeros(100));
    Scan scan(w);
    EXPECT_EQ(scan.data.audioCodec, AudioPcm);
    const WAVEFORMATEX& wave = scan.data.audioFormat.wfx;
    EXPECT_EQ(wave.wFormatTag, 1);
    EXPECT_EQ(wave.nChannels, 2);
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    EXPECT_EQ(wave.wBitsPerSample, 16);
    EXPECT_EQ(wave.nBlockAlign, 4);
    EXPECT_TRUE(scan.data.mp3Frames.empty());
}

struct SoundCase {
    uint8_t flags;
    CodecKind codec;
    uint32_t rate;  // of the served header, 0 where none is served
    uint16_t channels;
};
void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << "sound format " << (c.flags >> 4) << ", rate code " << ((c.flags >> 2) & 3)
         << ((c.flags & 1) ? ", stereo" : "");
}
std::string soundCaseName(const testing::TestParamInfo<SoundCase>& info) {
    const uint8_t flags = info.param.flags;
    return "Format" + std::to_string(flags >> 4) + "RateCode" + std::to_string((flags >> 2) & 3) +
           ((flags & 1) ? "Stereo" : "");
}

class SoundFormat : public testing::TestWithParam<SoundCase> {};

// The sound the plug-in decodes is served as 16-bit PCM at the rate and
// channels of its decoder: Nellymoser is mono, and formats 5 and 4 are 8 and
// 16 kHz whatever the rate bits say; G.711 is 8 kHz and Speex 16 kHz.
TEST_P(SoundFormat, FlagsByteDecidesCodecAndRate) {
    const SoundCase& c = GetParam();
    FlvWriter w = flv();
    w.audioTag(0, c.flags, zeros(64));
    Scan scan(w);
    EXPECT_EQ(scan.data.audioCodec, c.codec);
    EXPECT_EQ(scan.data.audioTags.size(), 1u);
    // Only PCM, MP3 and the decoded codecs get a header; PCM's and the
    // decoded ones' carry the rate.
    const WAVEFORMATEX& wave = scan.data.audioFormat.wfx;
    if (c.codec == AudioPcm || decodesAudio(c.codec)) {
        EXPECT_EQ(wave.nSamplesPerSec, c.rate);
        EXPECT_EQ(wave.nChannels, c.channels);
    }
    EXPECT_EQ(scan.data.audioDecoded != 0, decodesAudio(c.codec));
    if (decodesAudio(c.codec)) {
        EXPECT_EQ(wave.wFormatTag, 1);
        EXPECT_EQ(wave.wBitsPerSample, 16);
        EXPECT_EQ(wave.nBlockAlign, 2 * c.channels);
        EXPECT_EQ(wave.nAvgBytesPerSec, 2u * c.channels * c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundFormat,
    testing::Values(SoundCase{audioFlags(0, 0, false, false), AudioPcm, 5512, 1},
                    SoundCase{audioFlags(0, 1, false, false), AudioPcm, 11025, 1},
                    SoundCase{audioFlags(0, 2, false, false), AudioPcm, 22050, 1},
                    SoundCase{audioFlags(0, 3, false, false), AudioPcm, 44100, 1},
                    SoundCase{audioFlags(1, 3, true, true), AudioAdpcm, 44100, 2},
                    SoundCase{audioFlags(1, 0, true, false), AudioAdpcm, 5512, 1},
                    SoundCase{audioFlags(2, 3, true, true), AudioMp3, 0, 0},
                    SoundCase{audioFlags(4, 3, true, true), AudioNellymoser16kMono, 16000, 1},
                    SoundCase{audioFlags(5, 0, true, false), AudioNellymoser8kMono, 8000, 1},
                    SoundCase{audioFlags(5, 3, true, true), AudioNellymoser8kMono, 8000, 1},
                    SoundCase{audioFlags(6, 2, true, false), AudioNellymoser, 22050, 1},
                    SoundCase{audioFlags(6, 0, true, true), AudioNellymoser, 5512, 1},
                    SoundCase{audioFlags(7, 3, true, false), AudioG711ALaw, 8000, 1},
                    SoundCase{audioFlags(8, 1, true, true), AudioG711MuLaw, 8000, 2},
                    SoundCase{audioFlags(11, 2, true, false), AudioSpeex, 16000, 1},
                    SoundCase{audioFlags(3, 3, true, true), AudioNone, 0, 0},
                    SoundCase{audioFlags(10, 3, true, true), AudioNone, 0, 0},
                    SoundCase{audioFlags(15, 3, true, true), AudioNone, 0, 0}),
    soundCaseName);

TEST(AudioTags, Mp3BodiesLargerThanTheBufferAreSplitWhole) {
    // 12 frames of 417 bytes (5004) pass the initial 4096 bytes; the next,
    // smaller body of 4500 bytes holds 10 frames and 330 bytes of no frame.
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    Bytes big, smaller;
    for (int i = 0; i < 12; ++i) big = concat({big, frame});
    for (int i = 0; i < 10; ++i) smaller = concat({smaller, frame});
    smaller = concat({smaller, Bytes(330, 0xFF)});
    FlvWriter w = flv();
    // The order matters: the large body comes first, so the small one is read into a buffer that
    // has just held more bytes. A splitter that ran on past the 4500 bytes could meet frames of
    // the first body and change the count of 22.
    w.audioTag(0, audioFlags(2, 3, true, true), big);
    w.audioTag(26, audioFlags(2, 3, true, true), smaller);
    w.audioTag(52, audioFlags(2, 3, true, true), {});  // D = 1: count 0, size 0
    Scan scan(w);
    ASSERT_EQ(scan.data.mp3Frames.size(), 22u);
    // This frame starts at 4587, past the initial 4096 bytes, so it is found only if the buffer
    // grew before the read.
    EXPECT_EQ(scan.data.mp3Frames[11], (Mp3FrameEntry{0, 11 * 417, 417}));
    EXPECT_EQ(scan.data.mp3Frames[21], (Mp3FrameEntry{1, 9 * 417, 417}));
    ASSERT_EQ(scan.data.audioTags.size(), 3u);
    EXPECT_EQ(scan.data.audioTags[2].sizeAndFlags, 0u);
    // The 330 bytes that belong to no frame count too, as the total is made of tag sizes and not
    // of frame lengths.
    EXPECT_EQ(scan.data.audioBytes, 5004u + 4500u);
}

// --- whole files ------------------------------------------------------------

TEST(WholeFile, H263AndMp3) {
    FlvWriter w = flv();
    w.tag(test::TagTypeScript, 0, Bytes(60, 0));  // onMetaData stand-in
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    std::vector<uint64_t> video;
    // 25 fps with the frame at 120 ms missing
    const uint32_t times[] = {0, 40, 80, 160, 200};
    for (uint32_t i = 0; i < 5; ++i) {
        video.push_back(w.videoTag(times[i], videoFlags(i == 0 ? 1 : 2, 2),
                                   test::h263Picture(352, 288, 100 + i)));
        w.audioTag(times[i], audioFlags(2, 3, true, true), concat({frame, frame}));
    }
    Scan scan(w);
    const FlvFileData& d = scan.data;
    EXPECT_EQ(scan.status, OpenStatus::Opened);
    EXPECT_EQ(d.videoCodec, VideoH263);
    EXPECT_EQ(d.audioCodec, AudioMp3);

    // The byte total is taken over the index as scanned, before the empty frame.
    EXPECT_EQ(d.videoBytes, 100u + 101 + 102 + 103 + 104);
    ASSERT_EQ(d.videoTags.size(), 6u);
    EXPECT_EQ(d.videoTags[0], (TagEntry{video[0] + 12, 100 | KeyFrameFlag, 0}));
    // The gap at 120 ms is filled with an entry of offset 0, size 0 and no key frame flag, so the
    // frame at 160 ms moves from index 3 to 4.
    EXPECT_EQ(d.videoTags[3], (TagEntry{0, 0, 120}));
    EXPECT_EQ(d.videoTags[5], (TagEntry{video[4] + 12, 104, 200}));
    // With the empty frame there are five steps of 40 ms in 200 ms, 25 a second; the frames really
    // present make four steps in the same time, 20 a second.
    EXPECT_DOUBLE_EQ(d.frameRate, 25.0);
    EXPECT_DOUBLE_EQ(d.actualFrameRate, 20.0);
    EXPECT_DOUBLE_EQ(d.maxSyncError, 0.0);

    EXPECT_EQ(d.videoFormat.biWidth, 352);
    EXPECT_EQ(d.videoFormat.biHeight, 288);
    EXPECT_EQ(d.videoFormat.biCompression, 0x31564C46u);
    EXPECT_EQ(d.videoFormat.biSizeImage, 405504u);

    // Two frames of 417 bytes make 834 a tag. This table has five entries although the video index
    // has six, since the empty frame was put into the video alone.
    EXPECT_EQ(d.audioTagStart, (std::vector<uint64_t>{0, 834, 1668, 2502, 3336}));
    EXPECT_EQ(d.audioBytes, 4170u);
    EXPECT_EQ(d.maxAudioTagSize, 834u);
    EXPECT_EQ(d.mp3Frames.size(), 10u);
    EXPECT_EQ(d.audioIsMp3, 1);
    EXPECT_EQ(d.samplesPerMp3Frame, 1152u);
    EXPECT_EQ(d.audioFormat.wfx.wFormatTag, 0x55);
    EXPECT_EQ(d.audioFormat.wfx.nChannels, 2);
    EXPECT_EQ(d.audioFormat.wfx.nAvgBytesPerSec,
              15963u);  // 4170 bytes in 10 frames of 1152 samples at 44100 Hz
    EXPECT_EQ(d.audioFormat.wfx.nBlockAlign, 1152);
    EXPECT_EQ(d.audioFormat.nBlockSize, 834);
}

TEST(WholeFile, NoVideoNoAudio) {
    FlvWriter w = flv();
    w.tag(test::TagTypeScript, 0, Bytes(60, 0));
    Scan scan(w);
    const FlvFileData& d = scan.data;
    EXPECT_EQ(scan.status, OpenStatus::Opened);
    EXPECT_EQ(d.videoBytes, 0u);
    // The exact comparisons with 0 also rule out NaN, which dividing no frames by no time would
    // give.
    EXPECT_EQ(d.frameRate, 0.0);
    EXPECT_EQ(d.actualFrameRate, 0.0);
    EXPECT_EQ(d.maxSyncError, 0.0);
    // The video header keeps its fixed fields even with no video, unlike the audio header, which
    // must be zero throughout.
    EXPECT_EQ(d.videoFormat.biSize, 40u);
    EXPECT_EQ(d.videoFormat.biPlanes, 1);
    EXPECT_EQ(d.videoFormat.biBitCount, 24);
    EXPECT_EQ(d.videoFormat.biWidth, 0);
    EXPECT_EQ(d.videoFormat.biCompression, 0u);
    const AudioFormat zero{};
    EXPECT_EQ(std::memcmp(&d.audioFormat, &zero, sizeof zero), 0);
    EXPECT_EQ(d.audioIsMp3, 0);
    EXPECT_EQ(d.samplesPerMp3Frame, 0u);
    EXPECT_TRUE(d.audioTagStart.empty());
}

// Every field that open fills, compared between two records.
void expectSameAnalysis(const FlvFileData& a, const FlvFileData& b) {
    EXPECT_EQ(a.videoCodec, b.videoCodec);
    EXPECT_EQ(std::memcmp(&a.videoFormat, &b.videoFormat, sizeof a.videoFormat), 0);
    EXPECT_EQ(a.videoTags, b.videoTags);
    EXPECT_EQ(a.videoBytes, b.videoBytes);
    // The doubles must be exactly equal: both records come from the same input, so a tolerance
    // would only hide something left over from an earlier open.
    EXPECT_EQ(a.frameRate, b.frameRate);
    EXPECT_EQ(a.actualFrameRate, b.actualFrameRate);
    EXPECT_EQ(a.maxSyncError, b.maxSyncError);
    EXPECT_EQ(a.audioCodec, b.audioCodec);
    EXPECT_EQ(a.audioTags, b.audioTags);
    EXPECT_EQ(a.mp3Frames, b.mp3Frames);
    EXPECT_EQ(a.audioTagStart, b.audioTagStart);
    EXPECT_EQ(std::memcmp(&a.audioFormat, &b.audioFormat, sizeof a.audioFormat), 0);
    EXPECT_EQ(a.audioIsMp3, b.audioIsMp3);
    EXPECT_EQ(a.audioBytes, b.audioBytes);
    EXPECT_EQ(a.maxAudioTagSize, b.maxAudioTagSize);
    EXPECT_EQ(a.samplesPerMp3Frame, b.samplesPerMp3Frame);
}

TEST(SecondOpen, StartsFromAFreshRecord) {
    FlvWriter first = flv();
    for (uint32_t i = 0; i < 4; ++i) {
        first.videoTag(i * 40, videoFlags(1, 4), concat({{0}, test::vp6KeyFrame(640, 480)}));
        first.audioTag(i * 40, audioFlags(2, 3, true, true),
                       mp3Frame(MpegVersion::Mpeg1, 128, 44100));
    }
    // The second file differs from the first in codecs, picture size, tag count and the presence
    // of MP3 frames, so a value left over from the first open would not match the fresh record.
    FlvWriter second = flv();
    second.videoTag(0, videoFlags(1, 2), test::h263Picture(176, 144));
    second.videoTag(100, videoFlags(2, 2), test::h263Picture(176, 144));
    second.audioTag(0, audioFlags(0, 2, true, false), zeros(300));
    TempFile a(first.bytes()), b(second.bytes());

    FlvFileData reused;
    EXPECT_EQ(open(reused, a.widePath().c_str()), OpenStatus::Opened);
    // Proves that the first open did fill the record; without it the comparison could pass on a
    // record that was empty all along.
    ASSERT_EQ(reused.videoTags.size(), 4u);
    EXPECT_EQ(open(reused, b.widePath().c_str()), OpenStatus::Opened);

    FlvFileData fresh;
    EXPECT_EQ(open(fresh, b.widePath().c_str()), OpenStatus::Opened);
    expectSameAnalysis(reused, fresh);
    EXPECT_TRUE(reused.file.isOpen());

    // A second open that fails leaves nothing of the first behind either.
    EXPECT_EQ(open(reused, L"/nonexistent/corvalin.flv"), OpenStatus::CannotOpen);
    FlvFileData failed;
    EXPECT_EQ(open(failed, L"/nonexistent/corvalin.flv"), OpenStatus::CannotOpen);
    expectSameAnalysis(reused, failed);
    // The stream on the second file, open until now, must be closed although the new path could
    // not be opened.
    EXPECT_FALSE(reused.file.isOpen());
}

}  // namespace
}  // namespace corvalin
