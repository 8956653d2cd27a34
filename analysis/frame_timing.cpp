// Turns the uneven millisecond timestamps of the video frames into one
// constant frame rate: the interval comes from the smallest steps, gaps of
// more than one interval may be filled with empty frames, and whichever index
// strays less from a constant-rate timeline is kept.

#include "frame_timing.h"

#include <cmath>
#include <cstddef>

namespace corvalin {

namespace {

// A step this large or larger is a timestamp going backwards (or a jump no
// real file makes): it is never filled.
constexpr uint32_t LargestFilledStep = 0x7FFFFFFF;
// A ratio of step to interval at or beyond this does not fit the count of
// frames a step is split into.
constexpr double SplitLimit = 2147483648.0;
// However the timestamps jump, the filled index holds at most this many more
// entries than the scanned one: max(4 n, n + 2^20) in all.
constexpr size_t FillAllowanceFloor = size_t(1) << 20;

// step / interval, rounded halves upward, still as a double: it only grows
// with the step.
double roundedFrames(uint32_t step, double interval) { return double(step) / interval + 0.5; }

// The number of frames the step d is split into: d / interval rounded, halves
// upward. 0 when the step is not to be filled (not a number, too large, or a
// step to a lower timestamp).
int32_t framesInStep(uint32_t step, double interval) {
    if (step > LargestFilledStep) return 0;
    const double rounded = roundedFrames(step, interval);
    if (!(rounded < SplitLimit)) return 0;  // also catches not-a-number
    return static_cast<int32_t>(rounded);
}

// Keeps in largest the signed error of largest magnitude of entries against
// a timeline that starts at firstTimestamp and advances at rate frames per
// second; positive where a frame comes earlier than its place. The earliest
// of equal magnitudes wins, and a not-a-number never does.
void noteError(double& largest, size_t index, uint32_t timestamp, double rate,
               uint32_t firstTimestamp) {
    const double error =
        (double(index) / rate) * 1000.0 - double(uint32_t(timestamp - firstTimestamp));
    if (std::fabs(error) > std::fabs(largest)) largest = error;
}

// The smallest nonzero step between neighbouring timestamps, and how many
// steps equal it or exceed it by one millisecond. A step into an entry with
// no payload is left out: GStreamer's flvmux ends every recording with an
// empty video tag a few milliseconds after the last picture (10 ms in a 25
// fps file), and that step is no frame interval. The entry keeps its place and its timestamp.
struct StepCensus {
    uint32_t smallest = 0xFFFFFFFF;
    uint32_t atSmallest = 0;
    uint32_t aboveSmallest = 0;
};

// One pass keeps both counts right for the smallest step met so far: a new
// smallest step s has no earlier step equal to it, and the only earlier steps
// of s + 1 are those of the smallest before it, when that was s + 1. Until a
// step below 2^32 - 1 turns up, steps of 0 count as the smallest plus one,
// which wraps to 0 there.
StepCensus takeStepCensus(const std::vector<TagEntry>& entries) {
    StepCensus census;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].size() == 0) continue;
        const uint32_t step = entries[i].timestamp - entries[i - 1].timestamp;
        if (step == census.smallest) {
            ++census.atSmallest;
        } else if (step == census.smallest + 1) {
            ++census.aboveSmallest;
        } else if (step != 0 && step < census.smallest) {
            census.aboveSmallest = step + 1 == census.smallest ? census.atSmallest : 0;
            census.atSmallest = 1;
            census.smallest = step;
        }
    }
    return census;
}

// Tells how many empty frames go into a step, and answers the steps too
// short for any without a division: nearly every step of a file is one.
class StepSplitter {
public:
    // interval is a positive number.
    explicit StepSplitter(double interval) : interval_(interval) {
        // The steps that round to fewer than two frames are those before the
        // first that rounds to two or more; beyond the longest step that is
        // filled, none gets empty frames either.
        if (roundedFrames(LargestFilledStep, interval) < 2.0) {
            shortUpTo_ = 0xFFFFFFFF;
            return;
        }
        uint32_t low = 0;                   // rounds to less than two
        uint32_t high = LargestFilledStep;  // rounds to two or more
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            (roundedFrames(middle, interval) < 2.0 ? low : high) = middle;
        }
        shortUpTo_ = low;
    }

    int32_t emptyFramesIn(uint32_t step) const {
        if (step <= shortUpTo_) [[likely]]
            return 0;
        const int32_t parts = framesInStep(step, interval_);
        return parts >= 2 ? parts - 1 : 0;
    }

private:
    double interval_;
    uint32_t shortUpTo_ = 0;
};

// The timestamp of empty frame k of a step split into parts of spacing
// milliseconds, measured from the scanned entry before the gap.
uint32_t emptyFrameTimestamp(uint32_t before, double spacing, int32_t k) {
    const auto offset = static_cast<uint64_t>(k * spacing + 0.5);
    return uint32_t(before + uint32_t(offset));
}

}  // namespace

void analyzeFrameTiming(std::vector<TagEntry>& videoTags, double& frameRate,
                        double& actualFrameRate, double& maxSyncError) {
    const size_t n = videoTags.size();
    if (n == 0) return;
    const uint32_t first = videoTags.front().timestamp;

    // Over no time at all there is no rate to speak of; the report shows 0.
    const double duration = double(uint32_t(videoTags.back().timestamp - first)) / 1000.0;
    if (duration == 0.0) {
        actualFrameRate = 0.0;
        frameRate = 0.0;
        maxSyncError = 0.0;
        return;
    }

    // Writers with a millisecond clock alternate between the smallest step
    // and one more; their mean is the interval. Steps to lower timestamps can
    // make both sums wrap to 0, and an interval that is not a positive number
    // fills nothing.
    const StepCensus census = takeStepCensus(videoTags);
    const uint32_t stepSum =
        (census.smallest + 1) * census.aboveSmallest + census.smallest * census.atSmallest;
    const uint32_t stepCount = census.atSmallest + census.aboveSmallest;
    const bool canFill = stepSum != 0 && stepCount != 0;
    const StepSplitter splitter(canFill ? double(stepSum) / double(stepCount) : 1.0);

    // The scanned index is judged and the empty frames are counted in one
    // pass: most files need none, and a file whose timestamps would ask for
    // more than the allowance keeps its scanned index without the filled one
    // ever being built.
    const double scannedRate = double(uint32_t(n - 1)) / duration;
    const size_t allowance = n * 3 > FillAllowanceFloor ? n * 3 : FillAllowanceFloor;
    double scannedError = 0.0;
    size_t emptyFrames = 0;
    bool counting = canFill;
    noteError(scannedError, 0, videoTags[0].timestamp, scannedRate, first);
    for (size_t i = 1; i < n; ++i) {
        const uint32_t timestamp = videoTags[i].timestamp;
        noteError(scannedError, i, timestamp, scannedRate, first);
        if (!counting) continue;
        emptyFrames += size_t(splitter.emptyFramesIn(timestamp - videoTags[i - 1].timestamp));
        counting = emptyFrames <= allowance;
    }
    if (emptyFrames == 0 || !counting) {
        actualFrameRate = scannedRate;
        frameRate = scannedRate;
        maxSyncError = scannedError;
        return;
    }

    // Each filled step gets its empty frames evenly spaced. The filled index
    // is judged before it is built, entry by entry as it would stand, so that
    // it costs no memory unless it is kept.
    const size_t paddedCount = n + emptyFrames;
    const double paddedRate = double(uint32_t(paddedCount - 1)) / duration;
    double paddedError = 0.0;
    size_t j = 0;
    noteError(paddedError, j++, videoTags[0].timestamp, paddedRate, first);
    for (size_t i = 1; i < n; ++i) {
        const uint32_t before = videoTags[i - 1].timestamp;
        const uint32_t step = videoTags[i].timestamp - before;
        const int32_t empty = splitter.emptyFramesIn(step);
        if (empty != 0) {
            const double spacing = double(step) / (empty + 1);
            for (int32_t k = 1; k <= empty; ++k)
                noteError(paddedError, j++, emptyFrameTimestamp(before, spacing, k), paddedRate,
                          first);
        }
        noteError(paddedError, j++, videoTags[i].timestamp, paddedRate, first);
    }

    actualFrameRate = scannedRate;
    if (!(std::fabs(paddedError) < std::fabs(scannedError))) {
        frameRate = scannedRate;
        maxSyncError = scannedError;
        return;
    }

    // Built in place from the back: each scanned entry moves up by the empty
    // frames before it, so none is overwritten before it has been read. The
    // array grows only when the room the scan left in it is too small.
    videoTags.resize(paddedCount);
    size_t write = paddedCount;
    for (size_t i = n - 1; i >= 1; --i) {
        const TagEntry entry = videoTags[i];
        const uint32_t before = videoTags[i - 1].timestamp;
        const uint32_t step = entry.timestamp - before;
        const int32_t empty = splitter.emptyFramesIn(step);
        videoTags[--write] = entry;
        if (empty != 0) {
            const double spacing = double(step) / (empty + 1);
            for (int32_t k = empty; k >= 1; --k)
                videoTags[--write] = {0, 0, emptyFrameTimestamp(before, spacing, k)};
        }
    }
    frameRate = paddedRate;
    maxSyncError = paddedError;
}

}  // namespace corvalin
