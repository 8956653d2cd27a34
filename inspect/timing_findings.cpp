// Timestamps: going back, jumping ahead, the streams' start offset, the
// inserted empty frames and the largest timing error.
#include <algorithm>
#include <cmath>

#include "analysis/time_limits.h"
#include "inspect/diagnoser.h"

namespace corvalin::inspect {

// Each helper adds its own findings and returns without a word when it has nothing to report.
// plan_ is only read from here on, so it must be complete before this runs: startOffset,
// soundGaps, servedAsPlanned and the sound's jump message all word themselves by it.
void Diagnoser::timing() {
    decreasing(walk_.video, "video", "the editor plays the frames in file order at one rate");
    decreasing(walk_.audio, "audio", "the editor plays the sound in file order");
    jump(walk_.video, "video");
    jump(walk_.audio, "audio");
    startOffset();
    soundGaps();
    servedAsPlanned();
    const VideoSummary& v = out_.video;
    if (v.emptyFramesInserted) {
        std::string places;
        for (size_t i = 0; i < v.emptyFramesAt.size(); ++i)
            places += (i ? ", " : "") + std::to_string(v.emptyFramesAt[i]);
        // The list of places may be shorter than the count, and the dots then say that it was cut
        // off.
        if (v.emptyFramesInserted > v.emptyFramesAt.size()) places += ", ...";
        // The index is checked first because it may lie past the last picture; the finding then
        // points at the start of the video instead.
        const uint64_t offset = firstInsertedBefore_ < walk_.videoIndex.size()
                                    ? walk_.videoIndex[firstInsertedBefore_].offset
                                    : walk_.video.firstOffset;
        add(offset, Level::Info, ids::EmptyFrames,
            printed("the plug-in inserts %s to keep one frame rate where the timestamps "
                    "leave gaps; the editor shows each as a repeat of the frame before (at "
                    "%s %s)",
                    plural(v.emptyFramesInserted, "empty frame", "empty frames").c_str(),
                    v.emptyFramesInserted == 1 ? "frame" : "frames", places.c_str()))
            .numbers = {{"count", double(v.emptyFramesInserted)}};
    }
    if (editor_.video && v.framesPerSecond > 0) {
        // Half of 1000 / rate: 20 ms at 25 fps. The check above for a positive rate keeps this
        // from dividing by zero. The error has a sign, later being positive, so its size is
        // compared and the sign only picks the word.
        const double half = 500.0 / v.framesPerSecond;
        if (std::fabs(v.largestTimingErrorMs) > half)
            add(largestErrorOffset_, Level::Warning, ids::SyncError,
                printed("frame %lld is shown %.1f ms %s than its timestamp, more than half a "
                        "frame (%.1f ms) at the editor's %s fps",
                        (long long)largestErrorSample_, std::fabs(v.largestTimingErrorMs),
                        v.largestTimingErrorMs > 0 ? "later" : "earlier", half,
                        shortNumber(v.framesPerSecond).c_str()))
                .numbers = {{"frame", double(largestErrorSample_)},
                            {"errorMs", shownTimingErrorMs(v.largestTimingErrorMs)},
                            {"halfFrameMs", half}};
    }
}

// Whether the tag at offset is the first that carries sound: a silence
// there is the sound's late start, not a pause.
bool Diagnoser::atFirstSoundTag(uint64_t offset) const {
    // planSilence copies a gap's offset from the sound tag itself, so an exact comparison finds
    // the same tag.
    return !walk_.soundTags.empty() && walk_.soundTags.front().offset == offset;
}

// The editor starts both streams at their first sample and plays the sound
// samples one after another. Where the picture starts later than the sound,
// the plug-in puts empty frames in front of it; where the sound starts later,
// silence. What it cannot mend stays a warning.
void Diagnoser::startOffset() {
    // Without a tag in both streams there are no two start times to compare.
    if (!editor_.video || !editor_.audio || !walk_.video.tags || !walk_.audio.tags) return;
    const uint32_t videoStart = walk_.video.firstTimestamp;
    const uint32_t audioStart = walk_.audio.firstTimestamp;
    // Above zero the sound starts later, the opposite sign to plan_.pictureLateMs. Both are made
    // double before subtracting: as unsigned numbers, 0 - 40 would wrap to more than four billion.
    const double gap = double(audioStart) - double(videoStart);
    // Below a tenth of a second, and below a frame, nobody sees it.
    const double frame = out_.video.framesPerSecond > 0 ? 1000.0 / out_.video.framesPerSecond : 0;
    // The plan's own threshold is preferred, so that the warning and the mending agree on what
    // counts as late. Otherwise it is worked out the same way from the served rate, and a rate of
    // zero leaves LeastNoticedMs alone.
    const double threshold = plan_.applies ? plan_.thresholdMs : std::max(frame, LeastNoticedMs);
    const uint64_t offset = gap > 0 ? walk_.audio.firstOffset : walk_.video.firstOffset;
    const std::string starts =
        printed("the video starts at %u ms and the sound at %u ms", videoStart, audioStart);
    // Gaps are stored in tag order, so only the front one can be the late start.
    const bool soundFirstTag = !plan_.gaps.empty() && atFirstSoundTag(plan_.gaps.front().offset);
    // A lead-in leaves no silence due at the first sound tag, as planSync moves the origin back by
    // it. With the sound at 0 ms, the picture at 500 ms and 25 fps, 12.5 frames round to 13, or
    // 520 ms; the sound is then 20 ms behind the picture, below the threshold.
    if (plan_.applies && plan_.leadInFrames) {
        add(offset, Level::Info, ids::StartOffset,
            starts + printed("; the plug-in starts the picture with %s (%s), so that both "
                             "start together",
                             plural(plan_.leadInFrames, "empty frame", "empty frames").c_str(),
                             finerDuration(plan_.leadInMs).c_str()))
            .numbers = {{"videoStartMs", videoStart},
                        {"audioStartMs", audioStart},
                        {"leadInFrames", double(plan_.leadInFrames)}};
        return;
    }
    // The silence is a whole number of units, so its length can differ from the gap in the
    // message. With MP3 frames of 1152 samples at 44100 Hz, a lag of 300 ms gives 11 frames, about
    // 287 ms.
    if (plan_.applies && soundFirstTag && gap > 0) {
        const SilenceGap& silence = plan_.gaps.front();
        add(offset, Level::Info, ids::StartOffset,
            starts + printed("; the plug-in starts the sound with %s of silence, so that both "
                             "start together",
                             finerDuration(silence.ms).c_str()))
            .numbers = {{"videoStartMs", videoStart},
                        {"audioStartMs", audioStart},
                        {"silenceMs", silence.ms},
                        {"silentSamples", double(silence.samples)}};
        return;
    }
    if (std::fabs(gap) <= threshold) return;
    // The stream that starts later is the one that comes early, as its wait is lost: with the
    // video at 0 ms and the sound at 300 ms, the sound comes 300 ms early.
    std::string message =
        starts + printed("; the editor starts both at once, so the %s comes %.0f ms early",
                         gap > 0 ? "sound" : "video", std::fabs(gap));
    // With either flag set planSync returns before it plans anything, so the too-long flags stay
    // false. A pause left alone further on is not the reason for the start offset; soundGaps
    // reports it.
    if (plan_.clocksDiffer || plan_.noClock)
        message += "; " + noClockReason();
    else if ((gap < 0 && plan_.leadInTooLong) ||
             (gap > 0 && plan_.gapTooLong && atFirstSoundTag(plan_.tooLongOffset)))
        message += "; that is " + longerThanAllowed() + ", so the plug-in leaves it";
    add(offset, Level::Warning, ids::StartOffset, message).numbers = {{"videoStartMs", videoStart},
                                                                      {"audioStartMs", audioStart}};
}

// Why the plug-in sets nothing by the picture, in words.
std::string Diagnoser::noClockReason() const {
    // Both flags can be set at once, and the straying frames are then the reason given. Callers
    // check that at least one is set, since the text below is returned without a test of noClock.
    if (plan_.clocksDiffer)
        return printed(
            "the plug-in does not set the sound by a picture whose frames stray up to %.0f ms "
            "from their timestamps",
            std::fabs(out_.video.largestTimingErrorMs));
    return printed("the plug-in does not set the sound by a picture whose frames lie %s apart",
                   finerDuration(plan_.frameMs).c_str());
}

// What a lead-in or the silence may not outlast, in words.
std::string Diagnoser::longerThanAllowed() const {
    // The limit is the smaller of the two lengths. If the video spans 60 s but its pictures and
    // sound fill only 20 s, the limit is 20 s and the second text applies.
    if (plan_.longestIsVideo)
        return printed("longer than the video lasts (%s)",
                       finerDuration(plan_.videoSpanMs).c_str());
    return printed("longer than the file's pictures and sound could fill (%s)",
                   finerDuration(plan_.longestMs).c_str());
}

// Silence where the sound pauses; what stays out of time after it.
void Diagnoser::soundGaps() {
    if (!plan_.applies) return;
    // startOffset speaks for a silence at the first sound tag, so it is left out of the pauses
    // here.
    const bool startFilled = !plan_.gaps.empty() && atFirstSoundTag(plan_.gaps.front().offset);
    const size_t first = startFilled ? 1 : 0;
    if (plan_.gaps.size() > first) {
        double ms = 0;
        // Summed anew because plan_.silentMs also holds the silence at the start.
        for (size_t i = first; i < plan_.gaps.size(); ++i) ms += plan_.gaps[i].ms;
        const SilenceGap& gap = plan_.gaps[first];
        const uint64_t pauses = plan_.gaps.size() - first;
        add(gap.offset, Level::Info, ids::SoundGap,
            printed("the sound pauses %s, %s in all, the first time before the tag at %u ms; "
                    "the plug-in fills %s with silence, so that the sound after %s keeps time "
                    "with the picture",
                    pauses == 1 ? "once" : plural(pauses, "time", "times").c_str(),
                    finerDuration(ms).c_str(), gap.timestamp, pauses == 1 ? "it" : "each",
                    pauses == 1 ? "it" : "each"))
            .numbers = {
            {"count", double(pauses)}, {"silenceMs", ms}, {"firstMs", double(gap.timestamp)}};
    }
    // The plan stops filling at the first silence that would pass the limit, so there is one such
    // finding at most. The limit holds for all silence together: after 40 s already served, a
    // pause of 30 s is too long for a limit of 60 s, which is why the message names the silence
    // before it.
    if (plan_.gapTooLong && !atFirstSoundTag(plan_.tooLongOffset))
        add(plan_.tooLongOffset, Level::Warning, ids::SoundGap,
            printed("the sound pauses for %s before the tag at %u ms, %s%s; the plug-in "
                    "leaves the pause, so the sound after it comes %s early",
                    finerDuration(plan_.tooLongMs).c_str(), plan_.tooLongTimestamp,
                    plan_.silentBeforeTooLongMs > 0 ? "with the silence before it " : "",
                    longerThanAllowed().c_str(), finerDuration(plan_.tooLongMs).c_str()))
            .numbers = {{"pauseMs", plan_.tooLongMs},
                        {"atMs", double(plan_.tooLongTimestamp)},
                        {"longestMs", plan_.longestMs}};
    // The plan sets this only beyond its threshold, so any value above zero counts. A tag stamped
    // 1000 ms after the origin with 1300 ms of sound before it plays 300 ms late if no silence was
    // served.
    if (plan_.overrunMs > 0)
        add(plan_.overrunOffset, Level::Warning, ids::SoundOverrun,
            printed("the sound holds more than its timestamps leave time for: the tag at %u ms "
                    "plays %.0f ms after its timestamp; the plug-in never shortens the sound",
                    plan_.overrunTimestamp, plan_.overrunMs))
            .numbers = {{"lateMs", plan_.overrunMs}, {"atMs", double(plan_.overrunTimestamp)}};
}

// doctor works out the lead-in and the silence on its own; where the plug-in
// serves other counts, the two readings of the file differ.
void Diagnoser::servedAsPlanned() {
    if (!plan_.applies || !editor_.audio || !editor_.video) return;
    // Fewer than 8 bits per sample gives 0 here, which the choice below tests before it divides.
    const uint32_t blockAlign = editor_.audio->bitsPerSample / 8u * editor_.audio->channels;
    // Counted in the plan's own units, MP3 frames, decoded samples or PCM blocks, so that the
    // difference can be compared with silentSamples. Bytes short of a whole block are dropped.
    const int64_t fileSamples = editor_.audio->formatTag == WaveFormatMpegLayer3
                                    ? int64_t(walk_.mp3.frames)
                                : decodedSound() ? int64_t(walk_.decodedSamples)
                                : blockAlign     ? int64_t(walk_.audio.payloadBytes / blockAlign)
                                                 : 0;
    // What is served beyond the file's own sound must be silence: 1011 MP3 frames served from a
    // file of 1000 leave 11. Signed, because fewer may be served than the file holds.
    const int64_t silent = editor_.audio->samples - fileSamples;
    // Where the plan sets nothing by the picture its counts are zero, so any lead-in or silence
    // served is still reported. Only totals are compared, not places.
    if (out_.video.leadInFrames == int64_t(plan_.leadInFrames) &&
        silent == int64_t(plan_.silentSamples))
        return;
    // A difference in totals belongs to no one tag, hence offset 0.
    add(0, Level::Warning, ids::SyncCount,
        printed("the plug-in serves %lld empty frames in front and %lld samples of silence "
                "where doctor expects %u and %llu; doctor cannot tell where they go",
                (long long)out_.video.leadInFrames, (long long)silent, plan_.leadInFrames,
                (unsigned long long)plan_.silentSamples))
        .numbers = {{"leadInFrames", double(out_.video.leadInFrames)},
                    {"silentSamples", double(silent)},
                    {"expectedLeadInFrames", double(plan_.leadInFrames)},
                    {"expectedSilentSamples", double(plan_.silentSamples)}};
}

// One finding stands for all the steps back in a stream: it points at the first and carries the
// count.
void Diagnoser::decreasing(const StreamFacts& stream, const char* kind, const char* consequence) {
    if (!stream.decreasing.count) return;
    add(stream.decreasing.firstOffset, Level::Warning, ids::TimestampsDecreasing,
        printed("%s timestamps go back %s, the first time from %u ms to %u ms; %s", kind,
                stream.decreasing.count == 1
                    ? "once"
                    : plural(stream.decreasing.count, "time", "times").c_str(),
                stream.decreasingFrom, stream.decreasingTo, consequence))
        .numbers = {{"count", double(stream.decreasing.count)},
                    {"fromMs", stream.decreasingFrom},
                    {"toMs", stream.decreasingTo}};
}

// Unlike decreasing, this points at the largest jump rather than the first.
void Diagnoser::jump(const StreamFacts& stream, const char* kind) {
    if (!stream.jumps.count) return;
    const uint32_t to = stream.largestJumpFrom + stream.largestJump;
    std::string message = printed(
        "%s timestamps jump ahead by more than 5 s %s; the largest jump is %s, from %u ms to "
        "%u ms",
        kind,
        stream.jumps.count == 1 ? "once" : plural(stream.jumps.count, "time", "times").c_str(),
        duration(stream.largestJump).c_str(), stream.largestJumpFrom, to);
    // One silence left alone is enough to withhold the claim that the gap is filled.
    const bool filled = plan_.applies && plan_.silentSamples && !plan_.gapTooLong;
    // The address tells the sound from the picture, as both have the same type; stream must
    // therefore stay a reference to the walk's own member. Where timestamps also go back, nothing
    // is said of the gap.
    if (stream.decreasing.count == 0 && &stream == &walk_.audio && editor_.audio) {
        message += filled ? "; the plug-in fills the gap with silence"
                          : "; the editor plays the sound on without the gap";
        // noClockReason has a true answer only when one of these flags is set.
        if (!filled && plan_.applies && (plan_.clocksDiffer || plan_.noClock))
            message += ": " + noClockReason();
    }
    add(stream.largestJumpOffset, Level::Warning, ids::TimestampJump, message).numbers = {
        {"count", double(stream.jumps.count)},
        {"largestMs", stream.largestJump},
        {"fromMs", stream.largestJumpFrom},
        {"toMs", to}};
}

}  // namespace corvalin::inspect
