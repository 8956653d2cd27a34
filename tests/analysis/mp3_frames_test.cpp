// Cutting one MP3 tag's payload into whole Layer III frames.

#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "support/flv_writer.h"

namespace corvalin {
namespace {

using test::Bytes;
using test::concat;
using test::mp3Frame;
using test::mpegAudioFrame;
using test::mpegAudioHeader;
using test::MpegVersion;

// Splits an exactly sized copy, so that a sanitizer sees any read past the end.
std::vector<Mp3FrameEntry> split(const Bytes& payload, uint32_t tagIndex = 7) {
    std::vector<uint8_t> exact(payload);
    std::vector<Mp3FrameEntry> frames;
    splitMp3Frames(exact.data(), uint32_t(exact.size()), tagIndex, frames);
    return frames;
}

struct LengthCase {
    const char* name;
    uint32_t header;
    uint32_t length;
};
// GoogleTest prints the case by its name rather than as a dump of its bytes.
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class Mp3FrameLength : public testing::TestWithParam<LengthCase> {};

// A payload of exactly one frame of the expected length gives one entry; a
// payload one byte shorter gives none.
TEST_P(Mp3FrameLength, OneWholeFrame) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(split(mpegAudioFrame(c.header, c.length)),
              (std::vector<Mp3FrameEntry>{{7, 0, c.length}}));
    EXPECT_TRUE(split(mpegAudioFrame(c.header, c.length - 1)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3FrameLength,
    testing::Values(
        LengthCase{"Mpeg1At128k44100", mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 0), 417},
        LengthCase{"Mpeg1At128k44100Padded", mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 0, true),
                   418},
        LengthCase{"Mpeg2At64k22050", mpegAudioHeader(MpegVersion::Mpeg2, 1, 8, 0), 208},
        LengthCase{"Mpeg25At8k8000", mpegAudioHeader(MpegVersion::Mpeg25, 1, 1, 2), 72},
        LengthCase{"ShortestMpeg2At8k24000", mpegAudioHeader(MpegVersion::Mpeg2, 1, 1, 1), 24},
        LengthCase{"LongestMpeg1At320k32000", mpegAudioHeader(MpegVersion::Mpeg1, 1, 14, 2, true),
                   1441},
        LengthCase{"LongestMpeg25At160k8000", mpegAudioHeader(MpegVersion::Mpeg25, 1, 14, 2, true),
                   1441},
        LengthCase{"Mpeg1At32k48000", mpegAudioHeader(MpegVersion::Mpeg1, 1, 1, 1), 96},
        LengthCase{"Mpeg2At160k16000", mpegAudioHeader(MpegVersion::Mpeg2, 1, 14, 2), 720},
        // The channel mode and the other low bits do not change the length.
        LengthCase{"Mpeg1StereoModeIgnored",
                   mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 0, false, 0) | 0xFF, 417}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    Bytes payload;
};
void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.name; }

class Mp3Rejected : public testing::TestWithParam<RejectCase> {};

TEST_P(Mp3Rejected, AddsNoEntries) { EXPECT_TRUE(split(GetParam().payload).empty()); }

const Bytes GoodFrame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3Rejected,
    testing::Values(
        RejectCase{"Empty", {}}, RejectCase{"ThreeBytes", {0xFF, 0xFB, 0x90}},
        RejectCase{"Zeros", Bytes(1000, 0)},
        // the tail of a frame that began in the previous tag, then whole frames
        RejectCase{"TailThenFrames", concat({Bytes(100, 0x55), GoodFrame, GoodFrame})},
        RejectCase{
            "SyncBitMissing",
            mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 0) & ~0x00200000u, 417)},
        RejectCase{"ReservedVersion",
                   mpegAudioFrame(mpegAudioHeader(MpegVersion::Reserved, 1, 9, 0), 417)},
        RejectCase{"LayerI", mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 3, 9, 0), 417)},
        RejectCase{"LayerII", mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 2, 9, 0), 417)},
        RejectCase{"LayerReserved",
                   mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 0, 9, 0), 417)},
        RejectCase{"FreeFormat", mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 1, 0, 0), 417)},
        RejectCase{"BitRateIndex15",
                   mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 1, 15, 0), 417)},
        RejectCase{"ReservedFrequency",
                   mpegAudioFrame(mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 3), 417)}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST(Mp3Frames, BackToBackFramesOfMixedKindsAreAllRecorded) {
    // Nothing is compared between frames: versions and rates may change.
    const Bytes a = mp3Frame(MpegVersion::Mpeg1, 128, 44100, true);  // 418
    const Bytes b = mp3Frame(MpegVersion::Mpeg2, 64, 22050);         // 208
    const Bytes c = mp3Frame(MpegVersion::Mpeg25, 8, 8000);          // 72
    EXPECT_EQ(split(concat({a, b, c}), 3),
              (std::vector<Mp3FrameEntry>{{3, 0, 418}, {3, 418, 208}, {3, 626, 72}}));
}

TEST(Mp3Frames, StopsAtTheFirstFrameThatDoesNotFit) {
    // The third frame is cut short; the first two stay.
    Bytes payload = concat({GoodFrame, GoodFrame, GoodFrame});
    payload.pop_back();  // g++ 12 at -O1 misreads resize(size() - 1) as a huge fill
    EXPECT_EQ(split(payload), (std::vector<Mp3FrameEntry>{{7, 0, 417}, {7, 417, 417}}));
}

TEST(Mp3Frames, StopsAtAnInvalidHeaderBetweenFrames) {
    const Bytes payload = concat({GoodFrame, Bytes(4, 0), GoodFrame});
    EXPECT_EQ(split(payload), (std::vector<Mp3FrameEntry>{{7, 0, 417}}));
}

TEST(Mp3Frames, UpToThreeBytesAfterTheLastFrameAreIgnored) {
    for (size_t extra = 1; extra <= 3; ++extra) {
        Bytes payload = concat({GoodFrame, Bytes(extra, 0xFF)});
        EXPECT_EQ(split(payload), (std::vector<Mp3FrameEntry>{{7, 0, 417}})) << extra;
    }
}

// An ID3v2 tag the payload holds whole is stepped over; one that claims more
// than the payload holds, or is not quite an ID3v2 header, ends the payload.
TEST(Mp3Frames, AnId3TagHeldWholeIsSteppedOver) {
    const Bytes empty24 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    const Bytes footer = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 2};      // 10 + 2 + a 10-byte footer
    const Bytes size200 = {'I', 'D', '3', 3, 0, 0x80, 0, 0, 1, 0x3E};  // 10 + 190
    EXPECT_EQ(split(concat({empty24, GoodFrame})), (std::vector<Mp3FrameEntry>{{7, 10, 417}}));
    EXPECT_EQ(split(concat({footer, Bytes(12, 0), GoodFrame})),
              (std::vector<Mp3FrameEntry>{{7, 22, 417}}));
    EXPECT_EQ(split(concat({size200, Bytes(190, 0xFF), GoodFrame})),
              (std::vector<Mp3FrameEntry>{{7, 200, 417}}));
    const Bytes notId3[] = {
        {'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0},     // no such major version
        {'I', 'D', '3', 4, 0xFF, 0, 0, 0, 0, 0},  // revision 0xFF
        {'I', 'D', '3', 4, 0, 0, 0x80, 0, 0, 0},  // a size byte with its top bit set
        {'I', 'D', '3', 4, 0, 0, 0, 0, 0x10, 0},  // longer than the payload
    };
    for (const Bytes& header : notId3) EXPECT_TRUE(split(concat({header, GoodFrame})).empty());
}

TEST(Mp3Frames, AppendsAfterEntriesAlreadyThere) {
    std::vector<Mp3FrameEntry> frames{{0, 0, 417}};
    Bytes payload = GoodFrame;
    splitMp3Frames(payload.data(), uint32_t(payload.size()), 1, frames);
    EXPECT_EQ(frames, (std::vector<Mp3FrameEntry>{{0, 0, 417}, {1, 0, 417}}));
}

}  // namespace
}  // namespace corvalin
