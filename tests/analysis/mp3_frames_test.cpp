// Cutting one MP3 tag's payload into whole Layer III frames.

#include "analysis/mp3_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/flv_writer.h"

namespace corvalin {
namespace {

using test::Bytes;
using test::concat;
using test::id3v2Tag;
using test::mp3Frame;
using test::mp3FrameLengthOf;
using test::mpegAudioFrame;
using test::mpegAudioHeader;
using test::MpegVersion;

// Splits an exactly sized copy as the whole stream, so that a sanitizer sees
// any read past the end.
std::vector<Mp3FrameEntry> split(const Bytes& payload, uint32_t tagIndex = 7) {
    std::vector<uint8_t> exact(payload);
    std::vector<Mp3FrameEntry> frames;
    Mp3StreamSplitter splitter;
    splitter.addTag(exact.data(), uint32_t(exact.size()), tagIndex, frames);
    splitter.finish(frames);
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

// What is no frame costs only its own bytes: the frames after it are found
// again.
TEST(Mp3Frames, FindsTheFramesAgainAfterBytesInNoFrame) {
    // the tail of a frame that began in the previous tag, then whole frames
    EXPECT_EQ(split(concat({Bytes(100, 0x55), GoodFrame, GoodFrame})),
              (std::vector<Mp3FrameEntry>{{7, 100, 417}, {7, 517, 417}}));
    // an invalid header between frames
    EXPECT_EQ(split(concat({GoodFrame, Bytes(4, 0), GoodFrame})),
              (std::vector<Mp3FrameEntry>{{7, 0, 417}, {7, 421, 417}}));
}

TEST(Mp3Frames, UpToThreeBytesAfterTheLastFrameAreIgnored) {
    for (size_t extra = 1; extra <= 3; ++extra) {
        Bytes payload = concat({GoodFrame, Bytes(extra, 0xFF)});
        EXPECT_EQ(split(payload), (std::vector<Mp3FrameEntry>{{7, 0, 417}})) << extra;
    }
}

// An ID3v2 tag the payload holds whole is stepped over; one that claims more
// than the payload holds, or is not quite an ID3v2 header, is bytes in no
// frame, and the frame after it is found again.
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
    for (const Bytes& header : notId3)
        EXPECT_EQ(split(concat({header, GoodFrame})), (std::vector<Mp3FrameEntry>{{7, 10, 417}}));
}

TEST(Mp3Frames, AppendsEachTagsFramesAfterTheTagsBefore) {
    std::vector<Mp3FrameEntry> frames;
    Mp3StreamSplitter splitter;
    Bytes payload = GoodFrame;
    splitter.addTag(payload.data(), uint32_t(payload.size()), 0, frames);
    splitter.addTag(payload.data(), uint32_t(payload.size()), 1, frames);
    splitter.finish(frames);
    EXPECT_EQ(frames, (std::vector<Mp3FrameEntry>{{0, 0, 417}, {1, 0, 417}}));
}

// --- the stream, cut into tags at every width ----------------------------------

// A frame of the stream at a place of its own: where it begins in the joined
// payloads, and its length.
struct StreamFrame {
    uint64_t position;
    uint32_t length;
    friend bool operator==(const StreamFrame&, const StreamFrame&) = default;
};
void PrintTo(const StreamFrame& f, std::ostream* out) {
    *out << "{" << f.position << ", " << f.length << "}";
}

// The stream as it is put together, with the frames it was given.
struct StreamBuilder {
    Bytes bytes;
    std::vector<StreamFrame> frames;
    // A Layer III frame of header's length, filled with fill after it (never
    // 0xFF or "I", which could begin a frame or an ID3v2 tag).
    StreamFrame frame(uint32_t header, uint8_t fill) {
        Bytes f = mpegAudioFrame(header, mp3FrameLengthOf(mpegAudioFrame(header, 4).data()));
        std::fill(f.begin() + 4, f.end(), fill);
        const StreamFrame placed{bytes.size(), uint32_t(f.size())};
        bytes.insert(bytes.end(), f.begin(), f.end());
        frames.push_back(placed);
        return placed;
    }
    void raw(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    void put(uint64_t position, uint32_t word) {
        for (int i = 0; i < 4; ++i) bytes[position + i] = uint8_t(word >> (24 - 8 * i));
    }
};

const uint32_t At128k = mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 0);              // 417
const uint32_t At128kPadded = mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 0, true);  // 418
const uint32_t At160k = mpegAudioHeader(MpegVersion::Mpeg1, 1, 10, 0);             // 522
const uint32_t At128k48000 = mpegAudioHeader(MpegVersion::Mpeg1, 1, 9, 1);         // 384

// Whether no tag boundary of a stream cut every width bytes lies inside f.
bool inOneTag(const StreamFrame& f, uint32_t width) {
    return f.position / width == (f.position + f.length - 1) / width;
}

struct CutCase {
    const char* name;
    Bytes stream;
    // The frames found in the stream cut every width bytes.
    std::function<std::vector<StreamFrame>(uint32_t width)> expected;
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// Frames of mixed lengths of one kind, one after another.
CutCase cleanStream() {
    StreamBuilder s;
    for (int i = 0; i < 12; ++i) s.frame(i % 5 == 2 ? At160k : i % 2 ? At128kPadded : At128k, 0x11);
    return {"Clean", s.bytes, [frames = s.frames](uint32_t) { return frames; }};
}

// 600 bytes zeroed from the sixth frame's header on, as a partial download
// leaves them, and a run of 0xFF bytes, as erased storage reads, right before
// the eighth: the sixth and seventh frames are lost; the fifth, whose
// successor's header is gone, stands only where no tag boundary cuts it, as
// a frame inside its tag always does.
CutCase streamWithAHole() {
    StreamBuilder s;
    for (int i = 0; i < 12; ++i) s.frame(i % 2 ? At128kPadded : At128k, uint8_t(0x10 + i));
    std::fill(s.bytes.begin() + s.frames[5].position, s.bytes.begin() + s.frames[5].position + 600,
              0);
    std::fill(s.bytes.begin() + s.frames[7].position - 5, s.bytes.begin() + s.frames[7].position,
              0xFF);
    return {"Hole", s.bytes, [f = s.frames](uint32_t width) {
                std::vector<StreamFrame> found(f.begin(), f.begin() + 4);
                if (inOneTag(f[4], width)) found.push_back(f[4]);
                found.insert(found.end(), f.begin() + 7, f.end());
                return found;
            }};
}

// An ID3v2 tag between two frames, holding two frames of the stream's kind,
// longer than those outside, that a walk which took it for no tag would
// find: it is stepped over whole, and the longest frame is one outside it.
CutCase id3InTheMiddle() {
    StreamBuilder s;
    for (int i = 0; i < 5; ++i) s.frame(i % 2 ? At128kPadded : At128k, 0x22);
    StreamBuilder inside;
    inside.raw(id3v2Tag(10));
    inside.frame(At160k, 0x33);
    inside.frame(At160k, 0x33);
    inside.raw(Bytes(100, 0x44));
    Bytes tag = id3v2Tag(uint32_t(inside.bytes.size()));
    std::copy(inside.bytes.begin() + 10, inside.bytes.end(), tag.begin() + 10);
    s.raw(tag);
    for (int i = 0; i < 5; ++i) s.frame(i % 2 ? At128kPadded : At128k, 0x55);
    return {"Id3InTheMiddle", s.bytes, [frames = s.frames](uint32_t) { return frames; }};
}

// The fifth frame's first 20 bytes are damaged; in the rest of it stand a
// lone 0xFF and a header of the stream's kind whose frame no second header
// follows. The search passes over both and goes on at the sixth frame. The
// false header is at 1823, a prime above every width but 1, so that only a
// tag of one byte begins at it (and a frame at a tag's first byte that lies
// inside its tag would be taken).
CutCase falseHeaderInTheData() {
    StreamBuilder s;
    for (int i = 0; i < 8; ++i) s.frame(i % 2 ? At128kPadded : At128k, 0x66);
    const uint64_t fifth = s.frames[4].position;
    std::fill(s.bytes.begin() + fifth, s.bytes.begin() + fifth + 20, 0);
    s.bytes[fifth + 60] = 0xFF;
    s.put(1823, At128k);
    return {"FalseHeaderInTheData", s.bytes, [f = s.frames](uint32_t width) {
                std::vector<StreamFrame> found(f.begin(), f.begin() + 3);
                if (inOneTag(f[3], width)) found.push_back(f[3]);
                found.insert(found.end(), f.begin() + 5, f.end());
                return found;
            }};
}

// After junk come frames of 48000 Hz where the stream began at 44100 Hz:
// the search does not take them. A tag that begins at one is a place, where
// they are taken as at any tag's first byte.
CutCase rateChangeAfterALoss() {
    StreamBuilder s;
    for (int i = 0; i < 4; ++i) s.frame(i % 2 ? At128kPadded : At128k, 0x77);
    s.raw(Bytes(33, 0x55));
    for (int i = 0; i < 6; ++i) s.frame(At128k48000, 0x78);
    return {"RateChangeAfterALoss", s.bytes, [f = s.frames](uint32_t width) {
                std::vector<StreamFrame> found(f.begin(), f.begin() + 3);
                if (inOneTag(f[3], width)) found.push_back(f[3]);
                size_t first = 4;
                while (first < f.size() && f[first].position % width != 0) ++first;
                found.insert(found.end(), f.begin() + first, f.end());
                return found;
            }};
}

class Mp3StreamCut : public testing::TestWithParam<CutCase> {};

// The stream cut into tags of every width from 1 byte (the stream one byte at
// a time) to 1500, each tag an exactly sized copy: the frames found are the
// expected ones, each named by the tag that holds its first byte and its
// offset there, and the longest frame and the first header are theirs.
TEST_P(Mp3StreamCut, EveryWidthFindsTheExpectedFrames) {
    const CutCase& c = GetParam();
    for (uint32_t width = 1; width <= 1500; ++width) {
        SCOPED_TRACE("tags of " + std::to_string(width) + " bytes");
        Mp3StreamSplitter splitter;
        std::vector<Mp3FrameEntry> entries;
        uint32_t tag = 0;
        for (size_t at = 0; at < c.stream.size(); at += width, ++tag) {
            Bytes payload(c.stream.begin() + at,
                          c.stream.begin() + std::min<size_t>(at + width, c.stream.size()));
            splitter.addTag(payload.data(), uint32_t(payload.size()), tag, entries);
        }
        splitter.finish(entries);
        std::vector<StreamFrame> found;
        for (const Mp3FrameEntry& entry : entries) {
            ASSERT_LT(entry.offsetInTag, width);
            found.push_back(
                {uint64_t(entry.tagIndex) * width + entry.offsetInTag, entry.frameLength});
        }
        const std::vector<StreamFrame> expected = c.expected(width);
        ASSERT_EQ(found, expected);
        uint32_t longest = 0;
        for (const StreamFrame& f : expected) longest = std::max(longest, f.length);
        EXPECT_EQ(splitter.longestFrame(), longest);
        const uint8_t* first = c.stream.data() + expected.front().position;
        EXPECT_EQ(splitter.firstFrameHeader(), uint32_t(first[0]) << 24 | uint32_t(first[1]) << 16 |
                                                   uint32_t(first[2]) << 8 | first[3]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp3StreamCut,
                         testing::Values(cleanStream(), streamWithAHole(), id3InTheMiddle(),
                                         falseHeaderInTheData(), rateChangeAfterALoss()),
                         [](const testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvalin
