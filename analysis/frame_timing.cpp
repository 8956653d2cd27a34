// Turns the uneven millisecond timestamps of the video frames into one
// constant frame rate: the interval comes from the smallest steps, gaps of
// more than one interval may be filled with empty frames, and whichever index
// strays less from a constant-rate timeline is kept.

#include <cmath>
#include <cstddef>

#include "analysis.h"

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

// The number of frames the step d is split into: d / interval rounded, halves
// upward. 0 when the step is not to be filled (not a number, too large, or a
// step to a lower timestamp).
int32_t framesInStep(uint32_t step, double interval) {
    if (step > LargestFilledStep) return 0;
    const double rounded = double(step) / interval + 0.5;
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

double largestError(const std::vector<TagEntry>& entries, double rate, uint32_t firstTimestamp) {
    double largest = 0.0;
    for (size_t j = 0; j < entries.size(); ++j)
        noteError(largest, j, entries[j].timestamp, rate, firstTimestamp);
    return largest;
}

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

    // The smallest nonzero step, and how many steps equal it or exceed it by
    // one millisecond: writers with a millisecond clock alternate between the
    // two, and their mean is the interval.
    uint32_t smallest = 0xFFFFFFFF;
    for (size_t i = 1; i < n; ++i) {
        const uint32_t step = videoTags[i].timestamp - videoTags[i - 1].timestamp;
        if (step != 0 && step < smallest) smallest = step;
    }
    uint32_t atSmallest = 0;
    uint32_t aboveSmallest = 0;
    for (size_t i = 1; i < n; ++i) {
        const uint32_t step = videoTags[i].timestamp - videoTags[i - 1].timestamp;
        if (step == smallest)
            ++atSmallest;
        else if (step == smallest + 1)
            ++aboveSmallest;
    }
    // Steps to lower timestamps can make both sums wrap to 0; an interval
    // that is not a positive number fills nothing.
    const uint32_t stepSum = (smallest + 1) * aboveSmallest + smallest * atSmallest;
    const uint32_t stepCount = atSmallest + aboveSmallest;
    const bool canFill = stepSum != 0 && stepCount != 0;
    const double interval = canFill ? double(stepSum) / double(stepCount) : 0.0;

    const double scannedRate = double(uint32_t(n - 1)) / duration;
    const double scannedError = largestError(videoTags, scannedRate, first);

    // Count the empty frames first: most files need none, and a file whose
    // timestamps would ask for more than the allowance keeps its scanned
    // index without the filled one ever being built.
    const size_t allowance = n * 3 > FillAllowanceFloor ? n * 3 : FillAllowanceFloor;
    size_t emptyFrames = 0;
    bool tooMany = false;
    for (size_t i = 1; canFill && i < n && !tooMany; ++i) {
        const int32_t parts =
            framesInStep(videoTags[i].timestamp - videoTags[i - 1].timestamp, interval);
        if (parts < 2) continue;
        emptyFrames += size_t(parts - 1);
        tooMany = emptyFrames > allowance;
    }
    if (emptyFrames == 0 || tooMany) {
        actualFrameRate = scannedRate;
        frameRate = scannedRate;
        maxSyncError = scannedError;
        return;
    }

    // Each filled step gets parts - 1 evenly spaced empty frames. The filled
    // index is judged before it is built, entry by entry as it would stand,
    // so that it costs no memory unless it is kept.
    const size_t paddedCount = n + emptyFrames;
    const double paddedRate = double(uint32_t(paddedCount - 1)) / duration;
    double paddedError = 0.0;
    size_t j = 0;
    noteError(paddedError, j++, videoTags[0].timestamp, paddedRate, first);
    for (size_t i = 1; i < n; ++i) {
        const uint32_t before = videoTags[i - 1].timestamp;
        const uint32_t step = videoTags[i].timestamp - before;
        const int32_t parts = framesInStep(step, interval);
        if (parts >= 2) {
            const double spacing = double(step) / parts;
            for (int32_t k = 1; k < parts; ++k)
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
        const int32_t parts = framesInStep(step, interval);
        videoTags[--write] = entry;
        if (parts >= 2) {
            const double spacing = double(step) / parts;
            for (int32_t k = parts - 1; k >= 1; --k)
                videoTags[--write] = {0, 0, emptyFrameTimestamp(before, spacing, k)};
        }
    }
    frameRate = paddedRate;
    maxSyncError = paddedError;
}

}  // namespace corvalin
