// doctor's plan of how the plug-in keeps picture and sound in time, on walks
// filled by hand: 25 fps pictures beside 16-bit PCM at 8000 Hz mono (16
// bytes a millisecond) in tags of 40 ms, and what each fault of the
// timestamps makes of the lead-in and the silence.
#include "inspect/sync_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvalin::inspect {
namespace {

constexpr double FrameRate = 25;
constexpr uint32_t BytesPerMs = 16;
const SoundClock Pcm8k{.blockAlign = 2, .bytesPerSecond = 8000 * 2};

struct Timeline {
    uint32_t pictures = 250;  // 10 s
    uint32_t pictureStart = 0;
    uint32_t soundStart = 0;
    uint32_t soundTags = 250;
    uint32_t tagMs = 40;      // the sound each tag holds
    uint32_t stampStep = 40;  // between the tags' timestamps
    uint32_t pauseAfter = 0;  // tags before a pause, 0 for none
    uint32_t pauseMs = 0;
};

FileWalk walkOf(const Timeline& t) {
    FileWalk walk;
    uint64_t offset = 13;
    for (uint32_t i = 0; i < t.pictures; ++i, offset += 100)
        walk.videoIndex.push_back({offset, t.pictureStart + i * 40, false, i == 0});
    uint32_t stamp = t.soundStart;
    for (uint32_t i = 0; i < t.soundTags; ++i, offset += 100) {
        if (t.pauseAfter && i == t.pauseAfter) stamp += t.pauseMs;
        walk.soundTags.push_back({offset, stamp, uint64_t(i) * t.tagMs * BytesPerMs});
        stamp += t.stampStep;
    }
    walk.audio.payloadBytes = uint64_t(t.soundTags) * t.tagMs * BytesPerMs;
    return walk;
}

struct Case {
    const char* name;
    Timeline timeline;
    double timingErrorMs = 0;
    double frameRate = FrameRate;
    std::function<void(const SyncPlan&)> check;
};

TEST(SyncPlan, LeadInAndSilenceForEachFault) {
    const Case cases[] = {
        {"in time",
         {},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             EXPECT_TRUE(plan.applies);
             EXPECT_EQ(plan.thresholdMs, 100);
             EXPECT_EQ(plan.leadInFrames, 0u);
             EXPECT_TRUE(plan.gaps.empty());
             EXPECT_EQ(plan.overrunMs, 0);
         }},
        {"the picture starts 1 s late: 25 empty frames in front",
         {.pictureStart = 1000},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             EXPECT_EQ(plan.pictureLateMs, 1000);
             EXPECT_EQ(plan.leadInFrames, 25u);
             EXPECT_EQ(plan.leadInMs, 1000);
             EXPECT_TRUE(plan.gaps.empty());
         }},
        {"the picture starts 90 ms late, below the threshold",
         {.pictureStart = 90},
         0,
         FrameRate,
         [](const SyncPlan& plan) { EXPECT_EQ(plan.leadInFrames, 0u); }},
        {"a lead-in longer than the video is left",
         {.pictures = 5, .pictureStart = 1000},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             EXPECT_TRUE(plan.leadInTooLong);
             EXPECT_EQ(plan.leadInFrames, 0u);
         }},
        {"the sound starts 1 s late: silence in front of it",
         {.soundStart = 1000, .soundTags = 225},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             ASSERT_EQ(plan.gaps.size(), 1u);
             EXPECT_EQ(plan.gaps[0].offset, 13u + 250 * 100);  // the first sound tag
             EXPECT_EQ(plan.gaps[0].samples, 8000u);           // 2-byte blocks of 1 s
             EXPECT_EQ(plan.gaps[0].ms, 1000);
             EXPECT_EQ(plan.silentMs, 1000);
         }},
        {"a pause of 2 s after 3 s",
         {.soundTags = 200, .pauseAfter = 75, .pauseMs = 2000},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             ASSERT_EQ(plan.gaps.size(), 1u);
             EXPECT_EQ(plan.gaps[0].timestamp, 75u * 40 + 2000);
             EXPECT_EQ(plan.gaps[0].ms, 2000);
         }},
        {"a pause longer than the video is left",
         {.soundTags = 100, .pauseAfter = 50, .pauseMs = 20000},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             EXPECT_TRUE(plan.gapTooLong);
             EXPECT_TRUE(plan.gaps.empty());
             EXPECT_EQ(plan.tooLongMs, 20000);
             EXPECT_EQ(plan.tooLongTimestamp, 50u * 40 + 20000);
         }},
        // Tags stamped 40 ms apart that hold 80 ms each: the sound plays
        // later and later than its stamps, which no silence mends.
        {"more sound than time",
         {.soundTags = 100, .tagMs = 80},
         0,
         FrameRate,
         [](const SyncPlan& plan) {
             EXPECT_TRUE(plan.gaps.empty());
             EXPECT_EQ(plan.overrunMs, 99 * 40);
             EXPECT_EQ(plan.overrunTimestamp, 99u * 40);
         }},
        {"a picture that strays from its stamps sets nothing",
         {.soundStart = 1000},
         150,
         FrameRate,
         [](const SyncPlan& plan) {
             EXPECT_TRUE(plan.clocksDiffer);
             EXPECT_TRUE(plan.gaps.empty());
         }},
        {"pictures 10 s apart are no clock",
         {.soundStart = 1000},
         0,
         0.1,
         [](const SyncPlan& plan) {
             EXPECT_TRUE(plan.noClock);
             EXPECT_EQ(plan.thresholdMs, 10000);
             EXPECT_TRUE(plan.gaps.empty());
         }},
        {"no sound tag: no plan",
         {.soundTags = 0},
         0,
         FrameRate,
         [](const SyncPlan& plan) { EXPECT_FALSE(plan.applies); }},
        {"no frame rate: no plan",
         {},
         0,
         0,
         [](const SyncPlan& plan) { EXPECT_FALSE(plan.applies); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(planSync(walkOf(c.timeline), c.frameRate, c.timingErrorMs, Pcm8k));
    }
}

// The plan measures the late sound from the picture's clock, which a
// lead-in moves back: a picture 1 s late and sound that pauses 2 s later
// get both, the pause measured after the lead-in.
TEST(SyncPlan, TheSilenceIsMeasuredAfterTheLeadIn) {
    Timeline t;
    t.pictureStart = 1000;
    t.soundTags = 200;
    t.pauseAfter = 75;
    t.pauseMs = 2000;
    const SyncPlan plan = planSync(walkOf(t), FrameRate, 0, Pcm8k);
    EXPECT_EQ(plan.leadInFrames, 25u);
    ASSERT_EQ(plan.gaps.size(), 1u);
    EXPECT_EQ(plan.gaps[0].ms, 2000);
}

}  // namespace
}  // namespace corvalin::inspect
