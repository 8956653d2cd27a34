// The lead-in frames and the runs of silence are served like every other
// sample: counted in the streams, answered by size queries, read into the
// host's buffer, and made without touching the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/counted_object.h"
#include "patterned_file.h"
#include "sample_reads.h"
#include "sources/audio_source.h"
#include "sources/video_source.h"

namespace corvalin::test {
namespace {

// Fills in a 44.1 kHz stereo format. The caller has to pass a block size that agrees with the bit
// depth: two channels of 16 bits make 4 bytes a block and 176400 bytes a second, two of 8 bits
// make 2 and 88200.
void makePcm(FlvFileData& data, uint16_t blockAlign, uint16_t bits) {
    data.audioCodec = AudioPcm;
    WAVEFORMATEX& format = data.audioFormat.wfx;
    format.wFormatTag = format_constants::WaveFormatPcm;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 44100u * blockAlign;
    format.nBlockAlign = blockAlign;
    format.wBitsPerSample = bits;
}

// Each run holds the count of sound samples ahead of it, its first sample in the stream with
// earlier silence counted, and its length. After 10 silent blocks, a run in front of block 1024
// therefore starts at sample 1034. The list is replaced but the total is added to, so a second
// call on the same data would leave the two disagreeing.
void addSilence(FlvFileData& data, std::vector<SilenceRun> runs) {
    data.silence = std::move(runs);
    for (const SilenceRun& run : data.silence) data.silentSamples += run.samples;
}

// Two tags of 1024 blocks of 16-bit stereo, 10 silent blocks in front of the
// first and 500 in front of block 1024, where the second tag begins.
class PcmSilence : public ::testing::Test {
protected:
    void SetUp() override {
        makePcm(file.data, 4, 16);
        addAudioTags(file.data, {4096, 4096});
        // The stream is then silence at 0 to 9, the first tag at 10 to 1033, silence at 1034 to
        // 1533 and the second tag at 1534 to 2557.
        addSilence(file.data, {{0, 0, 10}, {1024, 1034, 500}});
        ASSERT_TRUE(handOut<FlvAudioSource>(&audio.table, &file.data));
        stream = as<Xsts>(audio.table);
    }
    // Declared before the source, so it is destroyed after it: the source was handed a pointer to
    // this object's data.
    PatternedFile file;
    Held<Xads> audio;
    Xsts* stream = nullptr;
};

TEST_F(PcmSilence, ReadsStopWhereSilenceAndSoundMeet) {
    const uint64_t tag0 = file.data.audioTags[0].payloadOffset;
    const uint64_t tag1 = file.data.audioTags[1].payloadOffset;
    // A read ends at the nearest of three limits: the count asked for, the end of the run, the end
    // of the tag. From 1010, 100 blocks shrink to the 24 left before 1034, and their bytes start
    // (1010 - 10) * 4 = 4000 into the tag. The file offset is not looked at in silent rows.
    const struct {
        const char* what;
        int64_t start;
        uint32_t count;
        uint32_t samples;
        bool silent;
        uint64_t fileOffset;
    } cases[] = {
        {"the silence in front, no further", 0, 100, 10, true, 0},
        {"inside the silence", 5, 3, 3, true, 0},
        {"the first tag, up to its end", 10, 5000, 1024, false, tag0},
        {"the first tag, up to the second run", 1010, 100, 24, false, tag0 + 4000},
        {"the second run, all of it", 1034, 100000, 500, true, 0},
        {"the second tag after it", 1534, 5000, 1024, false, tag1},
        {"the last block", 2557, 10, 1, false, tag1 + 4092},
    };
    file.park();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(stream, c.start, c.count);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.samples, c.samples);
        EXPECT_EQ(r.bytes, c.samples * 4);
        EXPECT_EQ(r.delivered,
                  c.silent ? Bytes(c.samples * 4, 0) : patternBytes(c.fileOffset, c.samples * 4));
    }
    // Positions outside the stream succeed with nothing read rather than fail. 2558 is one past
    // the last block, and the smallest int64_t would overflow if a positive run start were
    // subtracted from it.
    for (const int64_t outside :
         {int64_t(2558), int64_t(-1), std::numeric_limits<int64_t>::min()}) {
        const Read r = read(stream, outside, 10);
        EXPECT_TRUE(r.result) << outside;
        EXPECT_EQ(r.samples, 0u) << outside;
        EXPECT_EQ(r.bytes, 0u) << outside;
    }
}

TEST_F(PcmSilence, StreamCountsTheSilenceAndQueriesAnswerForIt) {
    StreamDescription info{};
    stream->getStreamInfo(info);
    EXPECT_EQ(info.sampleCount, 2048 + 510);
    file.park();
    // Sample 1040 lies 6 blocks into the second run, so 494 of its 500 remain however many are
    // asked for.
    expectSizeAndRefusal(stream, 1040, 1000, 494 * 4, 494);
    expectCountOfZeroReadsNothing(stream, 1040);
    EXPECT_TRUE(file.parked()) << "silence touches no file";
}

// A run of minutes is read in pieces, whatever the host asks for; 8-bit
// silence is the middle of the unsigned range.
TEST(PcmSilenceRuns, ALongRunIsReadInPiecesAndEightBitSilenceIs0x80) {
    PatternedFile file;
    makePcm(file.data, 2, 8);
    addAudioTags(file.data, {4096});
    addSilence(file.data, {{0, 0, 10'000'000}});
    Held<Xads> audio;
    ASSERT_TRUE(handOut<FlvAudioSource>(&audio.table, &file.data));
    Xsts* stream = as<Xsts>(audio.table);
    // The largest count checks the limit on a piece: at 2 bytes a block its byte size would not
    // fit in 32 bits. The answer is 32768 blocks, 65536 bytes.
    const Read r = read(stream, 0, std::numeric_limits<uint32_t>::max());
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.samples, 32768u);
    EXPECT_EQ(r.delivered, Bytes(65536, 0x80));
    // Walks the run by size queries alone, moving on by whatever count each one answers. The check
    // for a count above zero also keeps the loop from running forever.
    int64_t start = 0;
    for (int64_t samples = 0; start < 10'000'000; start += samples) {
        uint32_t bytes = 0, got = 0;
        ASSERT_TRUE(stream->readSamples(start, 1 << 20, nullptr, 0, &bytes, &got));
        ASSERT_GT(got, 0u);
        samples = got;
    }
    // Landing exactly on the end shows that no piece ran over into the sound, whose first block is
    // read next.
    EXPECT_EQ(start, 10'000'000);
    EXPECT_EQ(read(stream, start, 1).delivered, patternBytes(1000, 2));
}

// Frames of 417, 418 and 417 bytes; two silent frames in front, three
// between the second and the third.
class Mp3Silence : public ::testing::Test {
protected:
    void SetUp() override {
        FlvFileData& data = file.data;
        data.audioCodec = AudioMp3;
        data.audioIsMp3 = 1;
        data.samplesPerMp3Frame = 1152;
        data.audioFormat.wfx.wFormatTag = format_constants::WaveFormatMpegLayer3;
        data.audioFormat.wfx.nSamplesPerSec = 44100;
        data.audioFormat.wfx.nBlockAlign = 1152;
        // The first tag is filled by its two frames, 417 + 418 = 835 bytes. The second has one
        // byte ahead of its 417-byte frame, hence the offset of 1 in the frame list.
        addAudioTags(data, {835, 418});
        data.mp3Frames = {{0, 0, 417}, {0, 417, 418}, {1, 1, 417}};
        // For MP3 the runs count whole frames: the second stands after two real frames and starts
        // at sample 2 + 2 = 4.
        addSilence(data, {{0, 0, 2}, {2, 4, 3}});
        data.silentMp3Header = 0xFFFB9044;
        data.silentMp3FrameLength = 417;
        ASSERT_TRUE(handOut<FlvAudioSource>(&audio.table, &data));
        stream = as<Xsts>(audio.table);
    }
    PatternedFile file;
    Held<Xads> audio;
    Xsts* stream = nullptr;
};

TEST_F(Mp3Silence, SilentFramesStandBetweenTheFramesOfTheFile) {
    Bytes silent(417, 0);
    silent[0] = 0xFF, silent[1] = 0xFB, silent[2] = 0x90, silent[3] = 0x44;
    const uint64_t tag0 = file.data.audioTags[0].payloadOffset;
    const uint64_t tag1 = file.data.audioTags[1].payloadOffset;
    const std::vector<Bytes> expected = {
        silent, silent, patternBytes(tag0, 417),    patternBytes(tag0 + 417, 418), silent,
        silent, silent, patternBytes(tag1 + 1, 417)};
    StreamDescription info{};
    stream->getStreamInfo(info);
    ASSERT_EQ(info.sampleCount, 8);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        file.park();
        const Read r = read(stream, int64_t(i), 5);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.samples, 1u);
        // The last silent frames in front of a frame of the file carry in
        // their ends the bytes it reaches back for, read from the file's
        // frames before it (what a decoder makes of them is checked by
        // decoding, in the sync tests); in front of the first frame, and
        // everywhere else, silence touches no file.
        const bool beforeFileFrame = i >= 4 && i <= 6;
        if (beforeFileFrame) {
            ASSERT_EQ(r.delivered.size(), silent.size());
            EXPECT_TRUE(std::equal(silent.begin(), silent.begin() + 4, r.delivered.begin()));
        } else {
            EXPECT_EQ(r.delivered, expected[i]);
        }
        if (expected[i] == silent && !beforeFileFrame) {
            EXPECT_TRUE(file.parked()) << "silence touches no file";
        }
    }
    const Read end = read(stream, 8, 1);
    EXPECT_TRUE(end.result);
    EXPECT_EQ(end.samples, 0u);
    expectSizeAndRefusal(stream, 4, 1, 417, 1);
}

// Two lead-in frames before a picture that is not a key frame, as a stream
// joined mid-way begins.
class LeadIn : public ::testing::Test {
protected:
    void SetUp() override {
        file.data.videoCodec = VideoH263;
        // Each entry is offset, size with the key flag in the same field, and time. Tag i is
        // served as sample i + 2, behind the lead-in; the last tag is empty.
        file.data.videoTags = {{100, 1000, 1000}, {2000, 300 | KeyFrameFlag, 1040}, {0, 0, 1080}};
        file.data.leadInFrames = 2;
        file.data.leadInStart = 920;
        ASSERT_TRUE(handOut<FlvVideoSource>(&video.table, &file.data));
        stream = as<Xsts>(video.table);
    }
    PatternedFile file;
    Held<Xvds> video;
    Xsts* stream = nullptr;
};

TEST_F(LeadIn, LeadInFramesAreEmptyKeyFramesCountedInTheStream) {
    StreamDescription info{};
    stream->getStreamInfo(info);
    EXPECT_EQ(info.sampleCount, 5);
    // Five frames from 920 to 1080 ms span four intervals in 160 ms, so the rate is 4 * 1000 /
    // 160.
    EXPECT_EQ(info.rateNumerator, 4000u);
    EXPECT_EQ(info.rateDenominator, 160u);  // 25 fps
    file.park();
    for (int64_t sample : {0, 1}) {
        SCOPED_TRACE(sample);
        SampleDescription description{};
        video->getSampleInfo(sample, description);
        EXPECT_EQ(description.typeChar, 'K');
        EXPECT_EQ(description.frameType, 0);
        EXPECT_EQ(description.bytePosition, -1);
        EXPECT_TRUE(video->isKey(sample));
        const Read r = read(stream, sample, 1, 0);
        EXPECT_TRUE(r.result);
        // No bytes but one sample: the sample count is what tells an empty frame from the end of
        // the stream, where it is 0.
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(r.samples, 1u);
    }
    EXPECT_TRUE(file.parked()) << "the lead-in touches no file";
    const Read first = read(stream, 2, 1);
    EXPECT_EQ(first.delivered, patternBytes(100, 1000));
    SampleDescription description{};
    // Sample 4 is the tag of size zero, reported as 'D' although the lead-in frames, just as
    // empty, are 'K'.
    video->getSampleInfo(4, description);
    EXPECT_EQ(description.typeChar, 'D');
    EXPECT_EQ(read(stream, 5, 1).samples, 0u);
    EXPECT_FALSE(video->isKey(5));
}

// The host's own decoder model: to show frame f it goes back to the nearest
// key frame at or before f and decodes from there. With the lead-in every
// frame has one, so no search runs below sample 0 and every read succeeds.
TEST_F(LeadIn, TheDefaultDecoderModelFindsAKeyFrameForEveryFrame) {
    StreamDescription info{};
    stream->getStreamInfo(info);
    for (int64_t frame = 0; frame < info.sampleCount; ++frame) {
        SCOPED_TRACE(frame);
        // Frame 2 is the first real picture and no key frame, so the walk stops at lead-in frame
        // 1. Frame 4 goes back to the key frame at 3.
        int64_t key = video->realFrame(frame);
        while (key >= 0 && !video->isKey(key)) --key;
        ASSERT_GE(key, 0) << "a read of a negative sample";
        for (int64_t sample = key; sample <= frame; ++sample) {
            uint32_t bytes = 0, samples = 0;
            // The size is asked first and the buffer made to fit exactly. For an empty frame that
            // buffer has no bytes and its pointer may be null, yet the read must still succeed and
            // count one sample.
            ASSERT_TRUE(stream->readSamples(sample, 1, nullptr, 0, &bytes, &samples));
            Bytes buffer(bytes);
            EXPECT_TRUE(stream->readSamples(sample, 1, buffer.data(), bytes, &bytes, &samples));
            EXPECT_EQ(samples, 1u);
        }
    }
}

}  // namespace
}  // namespace corvalin::test
