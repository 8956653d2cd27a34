/*
 * Checks the stream table and the video table of one object made over a hand-filled record of
 * frame tags. The fixture builds four tags, takes the object through its Xvds table and reaches
 * the Xsts table from there, so both are views of the same object. Reads are compared with the
 * file's byte pattern, and a file parked before a call is still parked afterwards only if the call
 * did not go to it. Descriptions are filled with 0xCD before the object sees them, which tells
 * bytes it wrote from bytes it left alone.
 */
#include "sources/video_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "host/counted_object.h"
#include "patterned_file.h"

namespace corvalin::test {
namespace {

constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

// The key flag shares the 32-bit size field with the byte count, so a size given here must leave
// the KeyFrameFlag bit clear.
TagEntry frame(uint64_t offset, uint32_t size, uint32_t timestamp, bool key = false) {
    return {offset, size | (key ? KeyFrameFlag : 0), timestamp};
}
TagEntry emptyFrame(uint32_t timestamp) { return {0, 0, timestamp}; }

class VideoSourceTest : public ::testing::Test {
protected:
    // A key frame, a delta frame, an empty frame inserted by the timing
    // analysis, and a key frame whose tag carried no bytes.
    void SetUp() override {
        file.data.videoCodec = VideoH263;
        file.data.videoFormat.biSize = 40;
        file.data.videoFormat.biWidth = 352;
        file.data.videoFormat.biHeight = 288;
        // Sample numbers are positions in this list. Samples 2 and 3 both hold no bytes, but 3
        // keeps its offset 5000 and its key flag, so size alone cannot tell the two kinds apart.
        file.data.videoTags = {frame(100, 1000, 0, true), frame(2000, 300, 40), emptyFrame(80),
                               frame(5000, 0, 120, true)};
        ASSERT_TRUE(handOut<FlvVideoSource>(&video.table, &file.data));
        stream = as<Xsts>(video.table);
        ASSERT_NE(stream, nullptr);
    }

    // Members are destroyed in reverse order, so video goes before the record it was given a
    // pointer to.
    PatternedFile file;
    Held<Xvds> video;
    // A second view of the object in video with no reference of its own; it must not be used once
    // video has let go.
    Xsts* stream = nullptr;
};

// The expected fraction is not reduced: (frames - 1) * 1000 over the last timestamp minus the
// first, in milliseconds. Four frames from 1000 to 1100 give 3000/100, and 0x10 - 0xFFFFFFF0 in 32
// bits is 0x20. A span of zero gives 1/1 instead of a zero denominator.
struct RateCase {
    std::vector<uint32_t> timestamps;
    uint32_t numerator, denominator;
};

TEST(VideoStreamInfo, RateIsFrameStepsOverTheTimestampSpan) {
    const RateCase cases[] = {
        {{0, 40, 80}, 2000, 80},                  // 25 frames per second
        {{0, 40, 80, 120, 160, 200}, 5000, 200},  // a filled gap counts its empty frame
        {{1000, 1033, 1067, 1100}, 3000, 100},    // the span starts at the first frame
        {{0xFFFFFFF0u, 0x10}, 1000, 0x20},        // the span wraps like any timestamp step
        {{500}, 1, 1},                            // a single frame spans no time
        {{7, 7, 7}, 1, 1},                        // nor do frames that share one timestamp
    };
    for (const RateCase& c : cases) {
        PatternedFile file;
        // Offset and size are the same for each frame, so the cases differ in nothing but their
        // timestamps.
        for (uint32_t t : c.timestamps) file.data.videoTags.push_back(frame(100, 10, t));
        Held<Xvds> video;
        ASSERT_TRUE(handOut<FlvVideoSource>(&video.table, &file.data));
        StreamDescription info;
        std::memset(&info, 0xCD, sizeof info);
        as<Xsts>(video.table)->getStreamInfo(info);
        SCOPED_TRACE(::testing::Message()
                     << c.timestamps.size() << " frames from " << c.timestamps.front());
        EXPECT_EQ(info.rateNumerator, c.numerator);
        EXPECT_EQ(info.rateDenominator, c.denominator);
        EXPECT_EQ(info.sampleCount, static_cast<int64_t>(c.timestamps.size()));
        for (uint8_t b : info.hostReserved) EXPECT_EQ(b, 0xCD) << "the host's bytes are not ours";
    }
}

TEST_F(VideoSourceTest, ReadDeliversTheFrameBytesFromItsOffset) {
    Bytes buffer(4096, 0xEE);
    uint32_t bytes = 0, samples = 0;
    ASSERT_TRUE(stream->readSamples(0, 1, buffer.data(), 4096, &bytes, &samples));
    EXPECT_EQ(bytes, 1000u);
    EXPECT_EQ(samples, 1u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1000), patternBytes(100, 1000));
    EXPECT_EQ(buffer[1000], 0xEE) << "nothing beyond the frame is written";

    // The buffer is exactly the frame's 300 bytes, and the data must come from offset 2000, not
    // from 1100 where the previous read ended.
    ASSERT_TRUE(stream->readSamples(1, 1, buffer.data(), 300, &bytes, &samples));
    EXPECT_EQ(bytes, 300u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), patternBytes(2000, 300));
}

TEST_F(VideoSourceTest, EveryReadIsOneFrameWhateverTheCount) {
    Bytes buffer(4096);
    // With 4096 bytes of room the next frame's 300 would fit as well, so 1000 shows that neither
    // the count nor the room adds frames. A count of 0 still reads one.
    for (uint32_t count : {0u, 1u, 5u, 0xFFFFFFFFu}) {
        uint32_t bytes = 0, samples = 0;
        EXPECT_TRUE(stream->readSamples(0, count, buffer.data(), 4096, &bytes, &samples));
        EXPECT_EQ(bytes, 1000u) << count;
        EXPECT_EQ(samples, 1u) << count;
    }
}

struct ReadCase {
    const char* what;
    int64_t start;
    bool nullBuffer;
    uint32_t bufferSize;
    bool result;
    uint32_t bytes, samples;
    // Whether the call is expected to bring the parked file back into use.
    bool touchesFile;
};

TEST_F(VideoSourceTest, ReadAnswersWithoutTheFileWhereItCan) {
    // A null buffer succeeds and tells the size, while a short one fails but still tells it. A
    // sample outside the stream succeeds with no bytes and no samples; an empty frame differs from
    // that by counting as one sample.
    const ReadCase cases[] = {
        {"null buffer asks for the size", 0, true, 0, true, 1000, 1, false},
        {"buffer one byte short", 0, false, 999, false, 1000, 1, false},
        {"buffer exactly the size", 0, false, 1000, true, 1000, 1, true},
        {"empty frame, no room", 2, false, 0, true, 0, 1, false},
        {"empty frame, null buffer", 2, true, 0, true, 0, 1, false},
        {"key frame without bytes", 3, false, 0, true, 0, 1, false},
        {"negative sample", -1, false, 4096, true, 0, 0, false},
        {"one past the last", 4, false, 4096, true, 0, 0, false},
        {"smallest sample number", Int64Min, false, 4096, true, 0, 0, false},
        {"largest sample number", Int64Max, false, 4096, true, 0, 0, false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer(4096, 0xEE);
        // Neither value is an expected answer, so both outputs must be set on each path, the
        // failing one included.
        uint32_t bytes = 0xDEAD, samples = 0xDEAD;
        // Parked anew for each case, because a case that reads leaves the file unparked.
        file.park();
        EXPECT_EQ(stream->readSamples(c.start, 1, c.nullBuffer ? nullptr : buffer.data(),
                                      c.bufferSize, &bytes, &samples),
                  c.result);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(!file.parked(), c.touchesFile);
        if (!c.touchesFile) {
            EXPECT_EQ(buffer, Bytes(4096, 0xEE));
        }
    }
}

TEST_F(VideoSourceTest, SampleInfoTellsKeyDeltaAndEmptyFrames) {
    struct Expected {
        char typeChar;
        uint8_t frameType;
        int64_t bytePosition;
        bool key;
    };
    // Sample 2 has neither flag nor bytes and so reports 'D' and position -1. Sample 3 has no
    // bytes either, but its flag makes it 'K' and it keeps its position.
    const Expected expected[] = {
        {'K', 0, 100, true}, {' ', 1, 2000, false}, {'D', 1, -1, false}, {'K', 0, 5000, true}};
    for (int64_t i = 0; i < 4; ++i) {
        SampleDescription info;
        std::memset(&info, 0xCD, sizeof info);
        video->getSampleInfo(i, info);
        const Expected& e = expected[i];
        EXPECT_EQ(info.typeChar, e.typeChar) << i;
        EXPECT_EQ(info.frameType, e.frameType) << i;
        EXPECT_EQ(info.bytePosition, e.bytePosition) << i;
        for (uint8_t b : info.hostReserved) EXPECT_EQ(b, 0xCD) << i;
        EXPECT_EQ(video->isKey(i), e.key) << i;
    }
}

TEST_F(VideoSourceTest, SampleNumbersOutsideTheStreamAreNotFrames) {
    // The extremes catch a number narrowed before its range check: the low 32 bits of Int64Min are
    // 0, which would pass for the first frame.
    for (int64_t sample : {int64_t(-1), int64_t(4), Int64Min, Int64Max}) {
        SampleDescription info;
        std::memset(&info, 0xCD, sizeof info);
        video->getSampleInfo(sample, info);
        // Compared byte by byte, so the whole description must stay unwritten, not just the fields
        // a caller would look at.
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
        for (size_t i = 0; i < sizeof info; ++i) EXPECT_EQ(raw[i], 0xCD) << sample;
        EXPECT_FALSE(video->isKey(sample)) << sample;
    }
}

TEST_F(VideoSourceTest, FramesAndSamplesAreTheSameNumbers) {
    // 7 and -3 lie outside the four frames: these mappings neither clamp nor check the range.
    for (int64_t n : {int64_t(0), int64_t(2), int64_t(7), int64_t(-3), Int64Min, Int64Max}) {
        EXPECT_EQ(video->frameForSample(n), n);
        EXPECT_EQ(video->sampleForFrame(n), n);
        EXPECT_EQ(video->realFrame(n), n);
        EXPECT_EQ(video->samplePosition(n), -1);
        EXPECT_EQ(stream->timeToPosition(n), 0);
        EXPECT_EQ(stream->positionToTime(n), 0);
    }
}

TEST_F(VideoSourceTest, FormatIsTheRecordsHeaderAndVideoInfoAgrees) {
    // The addresses are compared, so the format must be the record's own header and not a copy.
    EXPECT_EQ(stream->getFormat(), &file.data.videoFormat);
    EXPECT_EQ(stream->getFormatSize(), 40);
    VideoDescription info;
    std::memset(&info, 0xCD, sizeof info);
    video->getVideoInfo(info);
    EXPECT_EQ(info.videoFlags, 0u);
    EXPECT_EQ(info.pictureWidth, 352);
    EXPECT_EQ(info.pictureHeight, 288);
    EXPECT_EQ(info.decoderModel, 1);
}

// The host's decoder model serves; the decoder is the plug-in's own, a new
// object each time. It reads nothing of the file: the host reads samples on
// one thread while it decodes on another.
TEST_F(VideoSourceTest, OffersItsDecoderTheHostsDecoderModelAndOnlyTheDefaultErrorMode) {
    // A non-null marker: the refused call must leave the caller's pointer as it was, not even set
    // it to null.
    void* untouched = &file;
    EXPECT_FALSE(video->createDecoderModel(&untouched));
    EXPECT_EQ(untouched, &file);
    EXPECT_FALSE(video->createDecoder(nullptr));
    // Both decoders stay alive until their addresses are compared; otherwise the second could
    // reuse the first one's memory.
    Held<Xvde> decoders[2];
    for (Held<Xvde>& decoder : decoders) {
        void* made = &file;
        ASSERT_TRUE(video->createDecoder(&made));
        decoder.table = static_cast<Xvde*>(made);
        EXPECT_EQ(decoder->findInterface(Xvde::id), decoder.table);
        EXPECT_EQ(decoder->findInterface(Xunk::id), decoder.table);
        EXPECT_NE(decoder->findInterface(Cdmg::id), nullptr);
        EXPECT_EQ(decoder->findInterface(Xvds::id), nullptr);
        EXPECT_EQ(decoder->addRef(), 2) << "handed out with one reference";
        EXPECT_EQ(decoder->release(), 1);
        EXPECT_EQ(decoder->frameBuffer().w, 352);
        EXPECT_EQ(decoder->frameBuffer().h, 288);
    }
    EXPECT_NE(decoders[0].table, decoders[1].table);
    const Bytes picture = h263Picture(352, 288, 200);
    // Parked only after the decoders are made, so the check covers decoding alone, with a picture
    // and with an empty frame.
    file.park();
    decoders[0]->decodeFrame(picture.data(), uint32_t(picture.size()), false, 0, 0);
    decoders[0]->decodeFrame(nullptr, 0, false, 1, 1);
    EXPECT_TRUE(file.parked()) << "the decoder does not touch the file";

    EXPECT_EQ(stream->getErrorMode(), 0);
    // The call is accepted without effect, since mode 0 is the only one supported.
    stream->setErrorMode(3);
    EXPECT_EQ(stream->getErrorMode(), 0);
    EXPECT_TRUE(stream->isErrorModeSupported(0));
    EXPECT_FALSE(stream->isErrorModeSupported(1));
    EXPECT_FALSE(stream->isErrorModeSupported(-1));
    EXPECT_FALSE(stream->isVariableRate());
}

TEST_F(VideoSourceTest, FindInterfaceReachesBothTablesAndNothingElse) {
    EXPECT_EQ(video->findInterface(Xvds::id), video.table);
    EXPECT_EQ(video->findInterface(Xsts::id), stream);
    EXPECT_EQ(video->findInterface(Xunk::id), stream) << "Xunk is the primary table";
    EXPECT_EQ(stream->findInterface(Xvds::id), video.table);
    EXPECT_EQ(stream->findInterface(Xunk::id), stream);
    // The unknown ids include 0, which must not match by accident either.
    for (uint32_t other : {Xads::id, Xst2::id, Xifl::id, Xifd::id, 0u}) {
        EXPECT_EQ(video->findInterface(other), nullptr);
        EXPECT_EQ(stream->findInterface(other), nullptr);
    }
    EXPECT_EQ(video->addRef(), 2) << "lookups take no reference";
    EXPECT_EQ(stream->release(), 1) << "both tables share one count";
}

TEST_F(VideoSourceTest, LayoutIsPrimaryTableCountVideoTableThenTheRecord) {
    const char* start = reinterpret_cast<const char*>(stream);
    // The count takes one pointer-sized slot after the primary table. With 8-byte pointers the
    // tables start at 0 and 16 and the record pointer at 24.
    EXPECT_EQ(reinterpret_cast<const char*>(video.table) - start, ptrdiff_t(2 * sizeof(void*)));
    const FlvFileData* record;
    // Copied rather than read through a cast pointer, which would break the aliasing rules.
    std::memcpy(&record, start + 3 * sizeof(void*), sizeof record);
    EXPECT_EQ(record, &file.data) << "the own data follows the last table";
}

TEST(VideoSourceWithoutPictureSize, ReportsZeroSizeFromTheHeader) {
    PatternedFile file;
    file.data.videoCodec = VideoVp6;
    file.data.videoTags = {frame(100, 50, 0)};
    Held<Xvds> video;
    ASSERT_TRUE(handOut<FlvVideoSource>(&video.table, &file.data));
    VideoDescription info;
    // With the 0xCD fill, zeros in the result prove that the sizes were written and not just left
    // alone.
    std::memset(&info, 0xCD, sizeof info);
    video->getVideoInfo(info);
    EXPECT_EQ(info.pictureWidth, 0);
    EXPECT_EQ(info.pictureHeight, 0);
}

}  // namespace
}  // namespace corvalin::test
