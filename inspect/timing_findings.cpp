// Timestamps: going back, jumping ahead, the streams' start offset, the
// inserted empty frames and the largest timing error.
#include <algorithm>
#include <cmath>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

void Diagnoser::timing() {
    decreasing(walk_.video, "video", "the editor plays the frames in file order at one rate");
    decreasing(walk_.audio, "audio", "the editor plays the sound in file order");
    jump(walk_.video, "video");
    jump(walk_.audio, "audio");
    startOffset();
    const VideoSummary& v = out_.video;
    if (v.emptyFramesInserted) {
        std::string places;
        for (size_t i = 0; i < v.emptyFramesAt.size(); ++i)
            places += (i ? ", " : "") + std::to_string(v.emptyFramesAt[i]);
        if (v.emptyFramesInserted > v.emptyFramesAt.size()) places += ", ...";
        const uint64_t offset = firstInsertedBefore_ < walk_.videoIndex.size()
                                    ? walk_.videoIndex[firstInsertedBefore_].offset
                                    : walk_.video.firstOffset;
        add(offset, Level::Info, "empty-frames",
            printed("the plug-in inserts %s to keep one frame rate where the timestamps "
                    "leave gaps; the editor shows each as a repeat of the frame before (at "
                    "%s %s)",
                    plural(v.emptyFramesInserted, "empty frame", "empty frames").c_str(),
                    v.emptyFramesInserted == 1 ? "frame" : "frames", places.c_str()))
            .numbers = {{"count", double(v.emptyFramesInserted)}};
    }
    if (editor_.video && v.framesPerSecond > 0) {
        const double half = 500.0 / v.framesPerSecond;
        if (std::fabs(v.largestTimingErrorMs) > half)
            add(largestErrorOffset_, Level::Warning, "sync-error",
                printed("frame %lld is shown %.1f ms %s than its timestamp, more than half a "
                        "frame (%.1f ms) at the editor's %s fps",
                        (long long)largestErrorSample_, std::fabs(v.largestTimingErrorMs),
                        v.largestTimingErrorMs > 0 ? "later" : "earlier", half,
                        shortNumber(v.framesPerSecond).c_str()))
                .numbers = {{"frame", double(largestErrorSample_)},
                            {"errorMs", v.largestTimingErrorMs},
                            {"halfFrameMs", half}};
    }
}

// The editor starts both streams at their first sample, so a stream
// whose tags begin later in the file's time is played that much early.
void Diagnoser::startOffset() {
    if (!editor_.video || !editor_.audio || !walk_.video.tags || !walk_.audio.tags) return;
    const double gap = double(walk_.audio.firstTimestamp) - double(walk_.video.firstTimestamp);
    // Below a tenth of a second, and below a frame, nobody sees it.
    const double frame = out_.video.framesPerSecond > 0 ? 1000.0 / out_.video.framesPerSecond : 0;
    if (std::fabs(gap) <= std::max(frame, 100.0)) return;
    add(gap > 0 ? walk_.audio.firstOffset : walk_.video.firstOffset, Level::Warning, "start-offset",
        printed("the video starts at %u ms and the sound at %u ms; the editor starts both at "
                "once, so the %s comes %.0f ms early",
                walk_.video.firstTimestamp, walk_.audio.firstTimestamp, gap > 0 ? "sound" : "video",
                std::fabs(gap)))
        .numbers = {{"videoStartMs", walk_.video.firstTimestamp},
                    {"audioStartMs", walk_.audio.firstTimestamp}};
}

void Diagnoser::decreasing(const StreamFacts& stream, const char* kind, const char* consequence) {
    if (!stream.decreasing.count) return;
    add(stream.decreasing.firstOffset, Level::Warning, "timestamps-decreasing",
        printed("%s timestamps go back %s, the first time from %u ms to %u ms; %s", kind,
                stream.decreasing.count == 1
                    ? "once"
                    : plural(stream.decreasing.count, "time", "times").c_str(),
                stream.decreasingFrom, stream.decreasingTo, consequence))
        .numbers = {{"count", double(stream.decreasing.count)},
                    {"fromMs", stream.decreasingFrom},
                    {"toMs", stream.decreasingTo}};
}

void Diagnoser::jump(const StreamFacts& stream, const char* kind) {
    if (!stream.jumps.count) return;
    const uint32_t to = stream.largestJumpFrom + stream.largestJump;
    std::string message = printed(
        "%s timestamps jump ahead by more than 5 s %s; the largest jump is %s, from %u ms to "
        "%u ms",
        kind,
        stream.jumps.count == 1 ? "once" : plural(stream.jumps.count, "time", "times").c_str(),
        duration(stream.largestJump).c_str(), stream.largestJumpFrom, to);
    if (stream.decreasing.count == 0 && &stream == &walk_.audio && editor_.audio)
        message += "; the editor plays the sound on without the gap";
    add(stream.largestJumpOffset, Level::Warning, "timestamp-jump", message).numbers = {
        {"count", double(stream.jumps.count)},
        {"largestMs", stream.largestJump},
        {"fromMs", stream.largestJumpFrom},
        {"toMs", to}};
}

}  // namespace corvalin::inspect
