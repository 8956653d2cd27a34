// From uneven millisecond timestamps to one constant frame rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis/frame_timing.h"

namespace corvalin {
namespace {

// Scanned entries carry made-up offsets and sizes, so that a test sees
// whether an entry was copied whole; empty frames carry 0 in both. The
// entries at noPayload are tags that carried no payload bytes.
std::vector<TagEntry> scanned(const std::vector<uint32_t>& timestamps,
                              const std::vector<size_t>& noPayload = {}) {
    std::vector<TagEntry> entries;
    for (size_t i = 0; i < timestamps.size(); ++i) {
        const bool none = std::find(noPayload.begin(), noPayload.end(), i) != noPayload.end();
        entries.push_back(
            {1000 + i, (none ? 0 : uint32_t(10 + i)) | (i % 2 ? KeyFrameFlag : 0), timestamps[i]});
    }
    return entries;
}

// One frame of the expected index: a timestamp, and whether it is empty.
struct Frame {
    uint32_t timestamp;
    bool empty;
};
constexpr Frame F(uint32_t timestamp) { return {timestamp, false}; }
constexpr Frame E(uint32_t timestamp) { return {timestamp, true}; }

struct TimingCase {
    const char* name;
    std::vector<uint32_t> timestamps;
    std::vector<Frame> expected;
    double frameRate;
    double actualFrameRate;
    double maxSyncError;
    std::vector<size_t> noPayload = {};
};
// GoogleTest prints the case by its name rather than as a dump of its bytes.
void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

class FrameTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(FrameTiming, ChoosesTheIndexThatStraysLess) {
    const TimingCase& c = GetParam();
    const std::vector<TagEntry> before = scanned(c.timestamps, c.noPayload);
    std::vector<TagEntry> tags = before;
    double frameRate = -1, actualFrameRate = -1, maxSyncError = -1;
    analyzeFrameTiming(tags, frameRate, actualFrameRate, maxSyncError);

    ASSERT_EQ(tags.size(), c.expected.size());
    size_t next = 0;  // the next scanned entry expected
    for (size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tags[i].timestamp, c.expected[i].timestamp);
        if (c.expected[i].empty) {
            EXPECT_EQ(tags[i].payloadOffset, 0u);
            EXPECT_EQ(tags[i].sizeAndFlags, 0u);
        } else {
            ASSERT_LT(next, before.size());
            EXPECT_EQ(tags[i], before[next++]);
        }
    }
    EXPECT_EQ(next, before.size());
    EXPECT_NEAR(frameRate, c.frameRate, 1e-9);
    EXPECT_NEAR(actualFrameRate, c.actualFrameRate, 1e-9);
    EXPECT_NEAR(maxSyncError, c.maxSyncError, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTiming,
    testing::Values(
        // A single frame and equal timestamps last no time: the rates are 0,
        // never not-a-number or infinity.
        TimingCase{"OneEntry", {500}, {F(500)}, 0.0, 0.0, 0.0},
        TimingCase{"AllEqual", {70, 70, 70}, {F(70), F(70), F(70)}, 0.0, 0.0, 0.0},
        TimingCase{"TwoEntries", {0, 50}, {F(0), F(50)}, 20.0, 20.0, 0.0},
        TimingCase{"Steady", {0, 30, 60, 90}, {F(0), F(30), F(60), F(90)}, 3 / 0.09, 3 / 0.09, 0.0},
        TimingCase{"OneMissingFrame",
                   {0, 40, 80, 160, 200},
                   {F(0), F(40), F(80), E(120), F(160), F(200)},
                   25.0,
                   20.0,
                   0.0},
        // 100 ms is 2.5 intervals: halves go upward, so three parts.
        TimingCase{"HalvesGoUpward",
                   {0, 40, 80, 180},
                   {F(0), F(40), F(80), E(113), E(147), F(180)},
                   5 / 0.18,
                   3 / 0.18,
                   -8.0},
        TimingCase{"JustUnderOneAndAHalf",
                   {0, 40, 80, 139},
                   {F(0), F(40), F(80), F(139)},
                   3 / 0.139,
                   3 / 0.139,
                   (2 / (3 / 0.139)) * 1000.0 - 80.0},
        TimingCase{"ExactlyOneAndAHalf",
                   {0, 40, 80, 140},
                   {F(0), F(40), F(80), E(110), F(140)},
                   4 / 0.14,
                   3 / 0.14,
                   -10.0},
        // Steps of 33 and 34 from a millisecond clock: the interval is their mean.
        TimingCase{"MillisecondClock",
                   {0, 33, 67, 100, 133, 167, 200, 267, 300},
                   {F(0), F(33), F(67), F(100), F(133), F(167), F(200), E(234), F(267), F(300)},
                   30.0,
                   8 / 0.3,
                   -2.0 / 3},
        // The smallest step turns up late: the three earlier steps one above
        // it still count, so the interval is 40.75 and the step of 101 takes
        // one empty frame (at 40 it would take two).
        TimingCase{"SmallestStepLate",
                   {0, 41, 82, 123, 163, 264},
                   {F(0), F(41), F(82), F(123), F(163), E(214), F(264)},
                   6 / 0.264,
                   5 / 0.264,
                   13.0},
        TimingCase{"ZeroStepDoesNotCount",
                   {0, 0, 40, 80},
                   {F(0), F(0), F(40), F(80)},
                   37.5,
                   37.5,
                   80.0 / 3},
        // Errors of equal size: the scanned index stays.
        TimingCase{"EqualErrorsKeepScanned",
                   {0, 30, 70, 120},
                   {F(0), F(30), F(70), F(120)},
                   25.0,
                   25.0,
                   10.0},
        // -10 at 30 ms and +10 at the second 30: the earlier one, with its sign.
        TimingCase{"EarlierOfOppositeErrors",
                   {0, 30, 30, 60},
                   {F(0), F(30), F(30), F(60)},
                   50.0,
                   50.0,
                   -10.0},
        // Steps are taken modulo 2^32, so a clock that wraps is still filled.
        TimingCase{"TimestampsWrap",
                   {0xFFFFFFB0, 0xFFFFFFD8, 0, 80},
                   {F(0xFFFFFFB0), F(0xFFFFFFD8), F(0), E(40), F(80)},
                   25.0,
                   3 / 0.16,
                   0.0},
        // An end marker of no payload 10 ms after the last picture sets no
        // interval: the 40 ms steps stay whole instead of taking three empty
        // frames each.
        TimingCase{"EmptyEndMarkerSetsNoInterval",
                   {0, 40, 80, 120, 130},
                   {F(0), F(40), F(80), F(120), F(130)},
                   4 / 0.13,
                   4 / 0.13,
                   (3 / (4 / 0.13)) * 1000.0 - 120.0,
                   {4}},
        // An entry of no payload keeps its place and its timestamp: the gap
        // in front of it is still filled.
        TimingCase{"GapBeforeAnEntryOfNoPayloadIsFilled",
                   {0, 40, 80, 200, 240},
                   {F(0), F(40), F(80), E(120), E(160), F(200), F(240)},
                   25.0,
                   4 / 0.24,
                   0.0,
                   {3}},
        // A step back counts as nearly 2^32 ms and is never filled.
        TimingCase{"StepBackwards",
                   {0, 40, 80, 20},
                   {F(0), F(40), F(80), F(20)},
                   150.0,
                   150.0,
                   (2 / 150.0) * 1000.0 - 80.0}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(FrameTiming, NoEntriesWritesNothing) {
    std::vector<TagEntry> tags;
    double frameRate = 7, actualFrameRate = 8, maxSyncError = 9;
    analyzeFrameTiming(tags, frameRate, actualFrameRate, maxSyncError);
    EXPECT_TRUE(tags.empty());
    EXPECT_EQ(frameRate, 7);
    EXPECT_EQ(actualFrameRate, 8);
    EXPECT_EQ(maxSyncError, 9);
}

// The largest error of the index kept, computed here the plain way.
double scannedError(const std::vector<TagEntry>& tags, double rate) {
    double largest = 0;
    for (size_t j = 0; j < tags.size(); ++j) {
        const double error =
            (double(j) / rate) * 1000.0 - double(tags[j].timestamp - tags[0].timestamp);
        if (std::fabs(error) > std::fabs(largest)) largest = error;
    }
    return largest;
}

// Steps of 1 ms and then one long step: the filled index would need
// longStep - 1 empty frames.
std::vector<TagEntry> regularThenGap(size_t regularSteps, uint32_t longStep) {
    std::vector<uint32_t> timestamps;
    for (size_t i = 0; i <= regularSteps; ++i) timestamps.push_back(uint32_t(i));
    timestamps.push_back(timestamps.back() + longStep);
    return scanned(timestamps);
}

struct BoundCase {
    const char* name;
    size_t regularSteps;  // n is this + 2
    uint32_t longStep;
    bool filled;
};
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class FillBound : public testing::TestWithParam<BoundCase> {};

// The filled index may hold up to max(4 n, n + 2^20) entries; one more, and
// the scanned index is kept with its own rate and error.
TEST_P(FillBound, FilledIndexStaysWithinBound) {
    const BoundCase& c = GetParam();
    std::vector<TagEntry> tags = regularThenGap(c.regularSteps, c.longStep);
    const std::vector<TagEntry> before = tags;
    const size_t n = before.size();
    double frameRate = 0, actualFrameRate = 0, maxSyncError = 0;
    analyzeFrameTiming(tags, frameRate, actualFrameRate, maxSyncError);
    const double duration = double(before.back().timestamp - before.front().timestamp) / 1000.0;
    EXPECT_DOUBLE_EQ(actualFrameRate, double(n - 1) / duration);
    if (c.filled) {
        EXPECT_EQ(tags.size(), n + c.longStep - 1);
        EXPECT_LE(tags.size(), std::max(4 * n, n + (size_t(1) << 20)));
        EXPECT_EQ(tags.back(), before.back());
        EXPECT_DOUBLE_EQ(frameRate, double(tags.size() - 1) / duration);
    } else {
        EXPECT_EQ(tags, before);
        EXPECT_EQ(frameRate, actualFrameRate);
        EXPECT_DOUBLE_EQ(maxSyncError, scannedError(before, actualFrameRate));
    }
}

constexpr uint32_t Mebi = 1u << 20;
INSTANTIATE_TEST_SUITE_P(Cases, FillBound,
                         testing::Values(
                             // n = 4: the bound is n + 2^20.
                             BoundCase{"AtFloor", 2, Mebi + 1, true},
                             BoundCase{"PastFloor", 2, Mebi + 2, false},
                             // n = 2^19: the bound is 4 n.
                             BoundCase{"AtFourTimes", (1u << 19) - 2, 3 * (1u << 19) + 1, true},
                             BoundCase{"PastFourTimes", (1u << 19) - 2, 3 * (1u << 19) + 2, false},
                             // A jump just under 2^31 ms would ask for 53 million empty frames.
                             BoundCase{"HugeJump", 2, 0x7FFFFF00, false}),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FrameTiming, StepOf2To31IsNeverFilledEvenWithRoomToSpare) {
    // The interval of 2^30 would split a step of 2^31 in two, well within
    // the bound; a step that large counts as going backwards all the same.
    std::vector<TagEntry> tags = scanned({0, 1u << 30, (1u << 30) + (1u << 31)});
    const std::vector<TagEntry> before = tags;
    double frameRate = 0, actualFrameRate = 0, maxSyncError = 0;
    analyzeFrameTiming(tags, frameRate, actualFrameRate, maxSyncError);
    EXPECT_EQ(tags, before);
    EXPECT_EQ(frameRate, actualFrameRate);
}

TEST(FrameTiming, BackwardStepsThatWrapTheIntervalStayFinite) {
    // Four equal steps of 1294967296 ms (each a step from 3e9 back to 0)
    // make the interval's sum wrap modulo 2^32. The results must still be
    // plain numbers, and the scanned entries all there in their order.
    std::vector<TagEntry> tags =
        scanned({0, 3000000000u, 0, 3000000000u, 0, 3000000000u, 0, 3000000000u, 0});
    const std::vector<TagEntry> before = tags;
    double frameRate = 0, actualFrameRate = 0, maxSyncError = 0;
    analyzeFrameTiming(tags, frameRate, actualFrameRate, maxSyncError);
    EXPECT_TRUE(std::isfinite(frameRate));
    EXPECT_TRUE(std::isfinite(actualFrameRate));
    EXPECT_TRUE(std::isfinite(maxSyncError));
    EXPECT_LE(tags.size(), std::max(4 * before.size(), before.size() + (size_t(1) << 20)));
    std::vector<TagEntry> kept;
    for (const TagEntry& entry : tags)
        if (entry.payloadOffset != 0) kept.push_back(entry);
    EXPECT_EQ(kept, before);
}

TEST(FrameTiming, IntervalWhoseSumWrapsToZeroFillsNothing) {
    // Four steps of 2^30 ms sum to 2^32, which is 0 modulo 2^32: the
    // interval is 0 and no step may be divided by it.
    std::vector<TagEntry> tags = scanned({0, 1u << 30, 1u << 31, 3u << 30, 0, 1u << 31});
    const std::vector<TagEntry> before = tags;
    double frameRate = 0, actualFrameRate = 0, maxSyncError = 0;
    analyzeFrameTiming(tags, frameRate, actualFrameRate, maxSyncError);
    EXPECT_EQ(tags, before);
    EXPECT_DOUBLE_EQ(actualFrameRate, 5 / (2147483648.0 / 1000.0));
    EXPECT_EQ(frameRate, actualFrameRate);
}

}  // namespace
}  // namespace corvalin
