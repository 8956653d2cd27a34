// Picture and sound keep time with the file: the empty key frames in front of
// a picture that starts late, and the runs of silence where the sound starts
// late or pauses, as open leaves them in the record.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "analysis/tag_scan.h"
#include "support/open_status.h"
#include "support/recording.h"

namespace corvalin {
namespace {

using test::Recording;
using test::Sound;
using test::Bytes;

struct SyncCase {
    const char* name;
    Recording recording;
    uint32_t leadInFrames;
    uint32_t leadInStart;
    std::vector<SilenceRun> silence;
};
void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

Recording with(std::function<void(Recording&)> change) {
    Recording r;
    change(r);
    return r;
}

class StreamSync : public testing::TestWithParam<SyncCase> {};

TEST_P(StreamSync, LeadInAndSilenceAreWhatTheTimestampsAsk) {
    const SyncCase& c = GetParam();
    test::TempFile file(c.recording.build());
    FlvFileData data;
    ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);

    EXPECT_EQ(data.leadInFrames, c.leadInFrames);
    EXPECT_EQ(data.leadInStart, c.leadInStart);
    EXPECT_EQ(data.silence, c.silence);
    uint64_t silent = 0;
    for (const SilenceRun& run : data.silence) silent += run.samples;
    EXPECT_EQ(data.silentSamples, silent);
    // The rest of the record is what the analysis made of the file.
    EXPECT_EQ(data.videoTags.size(), c.recording.frames + (c.recording.endMarker ? 1 : 0));
    if (data.audioIsMp3 && !data.silence.empty()) {
        // The first frame's header, no CRC, no padding; the same length.
        EXPECT_EQ(data.silentMp3Header, 0xFFFB5000u);
        EXPECT_EQ(data.silentMp3FrameLength, 208u);
    }
}

// MP3 frames last 26.122 ms; at 25 fps the threshold is 100 ms. 16-bit PCM
// at 44100 Hz mono is 88200 bytes a second, 2 to the block, in tags of 441
// blocks (10 ms); 8-bit at 22050 Hz, 441 blocks (20 ms) a tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamSync,
    testing::Values(
        SyncCase{"InTime", {}, 0, 0, {}},
        // 0.5 s is 19.1 frames and 2 s 76.6; PCM takes exactly the time.
        SyncCase{"Mp3SoundLateByHalfASecond",
                 with([](Recording& r) { r.soundStart = 500; }),
                 0,
                 0,
                 {{0, 0, 19}}},
        SyncCase{"Mp3SoundLateByTwoSeconds",
                 with([](Recording& r) {
                     r.soundStart = 2000;
                     r.soundMs = 3000;
                 }),
                 0,
                 0,
                 {{0, 0, 77}}},
        SyncCase{"PcmSoundLateByTwoSeconds",
                 with([](Recording& r) {
                     r.sound = Sound::Pcm16;
                     r.soundStart = 2000;
                     r.soundMs = 3000;
                 }),
                 0,
                 0,
                 {{0, 0, 88200}}},
        // A pause: the sound before it stays, the silence goes in front of
        // the first tag after it (tag 77 at 2011 ms, tag 200 at 2 s).
        SyncCase{"Mp3PauseOf290Ms",
                 with([](Recording& r) {
                     r.pauseAt = 2000;
                     r.pauseMs = 290;
                 }),
                 0,
                 0,
                 {{77, 77, 11}}},
        SyncCase{"PcmPauseOf300Ms",
                 with([](Recording& r) {
                     r.sound = Sound::Pcm16;
                     r.pauseAt = 2000;
                     r.pauseMs = 300;
                 }),
                 0,
                 0,
                 {{88200, 88200, 13230}}},
        SyncCase{"Pcm8PauseOf300Ms",
                 with([](Recording& r) {
                     r.sound = Sound::Pcm8;
                     r.pauseAt = 2000;
                     r.pauseMs = 300;
                 }),
                 0,
                 0,
                 {{44100, 44100, 6615}}},
        SyncCase{"Mp3PauseOfFiveSeconds",
                 with([](Recording& r) {
                     r.frames = 250;
                     r.soundMs = 4000;
                     r.pauseAt = 1000;
                     r.pauseMs = 5000;
                 }),
                 0,
                 0,
                 {{39, 39, 191}}},
        // Late, then a pause: the second run fills what the first left.
        SyncCase{"PcmLateThenAPause",
                 with([](Recording& r) {
                     r.sound = Sound::Pcm16;
                     r.soundStart = 400;
                     r.soundMs = 3000;
                     r.pauseAt = 1000;
                     r.pauseMs = 500;
                 }),
                 0,
                 0,
                 {{0, 0, 17640}, {44100, 61740, 22050}}},
        // The picture starts 490 ms after the sound: 12 frames in front,
        // the first at 10 ms, and the sound then fits.
        SyncCase{"PictureLateBy490Ms", with([](Recording& r) { r.videoStart = 490; }), 12, 10, {}},
        SyncCase{"PcmPictureLateBy480Ms",
                 with([](Recording& r) {
                     r.sound = Sound::Pcm16;
                     r.videoStart = 480;
                 }),
                 12,
                 0,
                 {}},
        // Below a frame or 100 ms nothing changes.
        SyncCase{"SoundLateBy90Ms", with([](Recording& r) { r.soundStart = 90; }), 0, 0, {}},
        SyncCase{"PictureLateBy90Ms", with([](Recording& r) { r.videoStart = 90; }), 0, 0, {}},
        SyncCase{"PauseOf90Ms",
                 with([](Recording& r) {
                     r.sound = Sound::Pcm16;
                     r.pauseAt = 1000;
                     r.pauseMs = 90;
                 }),
                 0,
                 0,
                 {}},
        // A burst of 200 ms stamped when it ends: each burst's first tag
        // lags, the ones after catch up; nothing is missing.
        SyncCase{"BurstsGetNoSilence", with([](Recording& r) { r.burstMs = 200; }), 0, 0, {}},
        // Timestamps that go back: more sound than time, never shortened.
        SyncCase{"TimestampsBackGetNoSilence",
                 with([](Recording& r) {
                     r.backAt = 2000;
                     r.backMs = 1000;
                 }),
                 0,
                 0,
                 {}},
        // Late by 2 s, then back by 1 s: only the second second is missing.
        SyncCase{"LateThenBackFillsWhatNoLaterTagUndoes",
                 with([](Recording& r) {
                     r.soundStart = 2000;
                     r.soundMs = 3000;
                     r.backAt = 1000;
                     r.backMs = 1000;
                 }),
                 0,
                 0,
                 {{0, 0, 38}}},
        // Longer than the video's own span: no lead-in, no silence.
        SyncCase{"SoundLaterThanTheVideoLasts",
                 with([](Recording& r) {
                     r.frames = 50;
                     r.soundStart = 3000;
                 }),
                 0,
                 0,
                 {}},
        SyncCase{"PictureLaterThanTheVideoLasts",
                 with([](Recording& r) {
                     r.frames = 50;
                     r.videoStart = 3000;
                 }),
                 0,
                 0,
                 {}},
        // The end-of-stream marker: 151 frames at 25.13 fps, in time.
        SyncCase{"EndMarker", with([](Recording& r) { r.endMarker = true; }), 0, 0, {}}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// The MP3 format's byte rate describes the stream served. 64 kbit/s frames
// of 208 and 209 bytes in turn, an ID3v2 tag of 600 bytes at the start of the
// sound, which is never served: with a pause, the frames' bytes and the
// silent frames' over their playing time; without one, the file's audio
// bytes over the frames' time, as always.
TEST(StreamSyncByteRate, TheMp3ByteRateIsThatOfTheStreamServed) {
    for (const uint32_t pauseMs : {0u, 1500u}) {
        SCOPED_TRACE("pause of " + std::to_string(pauseMs) + " ms");
        test::FlvWriter writer;
        writer.header(1, 9, 5);
        const Recording r;
        for (uint32_t k = 0; k < 150; ++k)
            writer.videoTag(k * 40, test::videoFlags(k % 25 == 0 ? 1 : 2, 2), r.picture(k));
        writer.audioTag(0, r.soundFlags(), test::id3v2Tag(600));
        for (uint32_t k = 0; k < 150; ++k) {
            const uint32_t stamp = uint32_t(std::lround(k * r.soundTagMs())) + (k >= 40 ? pauseMs : 0);
            writer.audioTag(stamp, r.soundFlags(),
                            test::mp3Frame(test::MpegVersion::Mpeg1, 64, 44100, k % 2 == 1));
        }
        test::TempFile file(writer.bytes());
        FlvFileData data;
        ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
        ASSERT_EQ(data.mp3Frames.size(), 150u);
        ASSERT_EQ(data.silence.empty(), pauseMs == 0);
        uint64_t served = data.silentSamples * data.silentMp3FrameLength;
        for (const Mp3FrameEntry& frame : data.mp3Frames) served += frame.frameLength;
        const double frames = double(data.mp3Frames.size() + data.silentSamples);
        const double expected = pauseMs == 0
                                    ? double(data.audioBytes) * 44100 / (1152.0 * frames)
                                    : double(served) * 44100 / (1152.0 * frames);
        EXPECT_EQ(data.audioFormat.wfx.nAvgBytesPerSec, uint32_t(expected + 0.5));
    }
}

// A file of a few pictures and a second of sound whose timestamps leave
// hours between its parts: the frame timing fills the picture's gap with
// empty frames, so the picture keeps time, but the file's pictures and sound
// could not fill those hours. Neither a lead-in nor silence goes there.
struct ImplausibleCase {
    const char* name;
    uint32_t soundFrom, soundTo;      // each half of the sound, 14 frames, starts here
    uint32_t picturesFrom, picturesTo;  // each half of the pictures, 10 frames, starts here
};

Bytes implausible(const ImplausibleCase& c) {
    test::FlvWriter writer;
    writer.header(1, 9, 5);
    const Recording r;
    for (uint32_t k = 0; k < 20; ++k)
        writer.videoTag((k < 10 ? c.picturesFrom : c.picturesTo) + (k % 10) * 40,
                        test::videoFlags(k % 10 == 0 ? 1 : 2, 2), r.picture(k));
    for (uint32_t k = 0; k < 28; ++k)
        writer.audioTag((k < 14 ? c.soundFrom : c.soundTo) + uint32_t(std::lround((k % 14) * 26.12)),
                        r.soundFlags(), r.soundBody(k));
    return writer.bytes();
}

TEST(StreamSyncBounds, NoLeadInOrSilenceBeyondWhatTheFileCouldFill) {
    constexpr uint32_t Hour = 3600000;
    const ImplausibleCase cases[] = {
        {"a pause of 11 hours", 0, 11 * Hour, 0, 11 * Hour},
        {"a picture 5 hours late", 0, 1000, 5 * Hour, 10 * Hour},
    };
    for (const ImplausibleCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile file(implausible(c));
        FlvFileData data;
        ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
        ASSERT_GT(data.videoTags.size(), 100000u) << "the gap is filled with empty frames";
        ASSERT_LE(std::fabs(data.maxSyncError), 100.0) << "the picture keeps time";
        EXPECT_EQ(data.leadInFrames, 0u);
        EXPECT_TRUE(data.silence.empty());
        EXPECT_EQ(data.silentSamples, 0u);
    }
}

// Decoded sound fills by its samples' playing time: 40 s of Nellymoser at
// 8 kHz is 80 000 bytes in the file, 5 s had they been the 16-bit PCM
// served. The pictures fill 2 s of the minute they span; the pause of 20 s
// is filled because the sound's 40 s could fill it.
TEST(StreamSyncBounds, DecodedSoundFillsByItsSamplesNotItsBytes) {
    test::FlvWriter writer;
    writer.header(1, 9, 5);
    const Recording r;
    for (uint32_t k = 0; k < 50; ++k)
        writer.videoTag((k < 25 ? 0 : 59000) + (k % 25) * 40,
                        test::videoFlags(k % 25 == 0 ? 1 : 2, 2), r.picture(k));
    for (uint32_t k = 0; k < 1250; ++k)
        writer.audioTag((k < 625 ? 0 : 40000) + (k % 625) * 32,
                        test::audioFlags(5, 0, true, false), Bytes(64, 0x33));
    test::TempFile file(writer.bytes());
    FlvFileData data;
    ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
    ASSERT_TRUE(data.audioDecoded);
    ASSERT_EQ(data.decodedSamples, 1250u * 256);
    ASSERT_EQ(data.silence.size(), 1u);
    EXPECT_EQ(data.silence[0].before, 625u * 256);
    EXPECT_EQ(data.silentSamples, 20u * 8000);
}

// Frames of one size, as 128 kbit/s frames at 48 kHz are (384 bytes, no
// padding): with a pause of 1.5 s the stream served runs at the frames' own
// 16 000 bytes a second, the silent frames being of the same size, where
// the file's bytes over the time served would say about 12 000.
TEST(StreamSyncByteRate, AConstantRateStreamThatPausesKeepsItsOwnRate) {
    test::FlvWriter writer;
    writer.header(1, 9, 5);
    const Recording r;
    for (uint32_t k = 0; k < 200; ++k)
        writer.videoTag(k * 40, test::videoFlags(k % 25 == 0 ? 1 : 2, 2), r.picture(k));
    for (uint32_t k = 0; k < 188; ++k)
        writer.audioTag(k * 24 + (k >= 63 ? 1500 : 0), r.soundFlags(),
                        test::mp3Frame(test::MpegVersion::Mpeg1, 128, 48000));
    test::TempFile file(writer.bytes());
    FlvFileData data;
    ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
    ASSERT_EQ(data.mp3Frames.size(), 188u);
    ASSERT_EQ(data.silentSamples, 63u) << "1.5 s of 24 ms frames";
    EXPECT_EQ(data.audioFormat.wfx.nAvgBytesPerSec, 16000u);
}

// The same bounds leave a long pause alone where the file could fill it:
// pictures 5 s apart, a timestamp jump's length and no more, over an hour,
// and a second of sound before and after an hour's pause.
TEST(StreamSyncBounds, AnHoursPauseAmongPicturesFiveSecondsApartIsFilled) {
    test::FlvWriter writer;
    writer.header(1, 9, 5);
    const Recording r;
    constexpr uint32_t Hour = 3600000;
    for (uint32_t k = 0; k * 5000 <= Hour + 10000; ++k)
        writer.videoTag(k * 5000, test::videoFlags(1, 2), r.picture(k));
    for (uint32_t k = 0; k < 76; ++k)
        writer.audioTag((k < 38 ? 0 : Hour + 1000) + uint32_t(std::lround((k % 38) * 26.12)),
                        r.soundFlags(), r.soundBody(k));
    test::TempFile file(writer.bytes());
    FlvFileData data;
    ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
    ASSERT_EQ(data.silence.size(), 1u);
    EXPECT_EQ(data.silence[0].before, 38u);
    // The hour from the end of the first second of sound to the next, in
    // frames of 26.12 ms.
    EXPECT_NEAR(double(data.silentSamples) * 1152 / 44100, 3600.0, 0.1);
}

// A picture that does not keep time with its own timestamps: its clock
// starts again from 0 halfway. The sound, late by 1 s, is left alone.
TEST(StreamSyncClocks, APictureOutOfStepWithItsTimestampsChangesNothing) {
    test::FlvWriter writer;
    writer.header(1, 9, 5);
    const Recording r;
    for (uint32_t k = 0; k < 150; ++k) {
        const uint32_t stamp = k < 75 ? k * 40 : (k - 75) * 40 + 20;
        writer.videoTag(stamp, test::videoFlags(k == 0 ? 1 : 2, 2), r.picture(k));
    }
    for (uint32_t k = 0; k < 150; ++k)
        writer.audioTag(1000 + uint32_t(std::lround(k * r.soundTagMs())), r.soundFlags(),
                        r.soundBody(k));
    test::TempFile file(writer.bytes());
    FlvFileData data;
    ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
    ASSERT_GT(std::fabs(data.maxSyncError), std::max(1000.0 / data.frameRate, 100.0));
    EXPECT_EQ(data.leadInFrames, 0u);
    EXPECT_TRUE(data.silence.empty());
}

// Where only one stream is served there is nothing to keep in time.
TEST(StreamSyncClocks, OneStreamAloneChangesNothing) {
    test::FlvWriter writer;
    writer.header(1, 9, 5);
    const Recording r;
    for (uint32_t k = 0; k < 50; ++k)
        writer.videoTag(1000 + k * 40, test::videoFlags(1, 7), r.picture(k));  // H.264
    for (uint32_t k = 0; k < 50; ++k)
        writer.audioTag(uint32_t(std::lround(k * r.soundTagMs())), r.soundFlags(), r.soundBody(k));
    test::TempFile file(writer.bytes());
    FlvFileData data;
    ASSERT_EQ(open(data, file.widePath().c_str()), OpenStatus::Opened);
    EXPECT_EQ(data.leadInFrames, 0u);
    EXPECT_TRUE(data.silence.empty());
}

}  // namespace
}  // namespace corvalin
