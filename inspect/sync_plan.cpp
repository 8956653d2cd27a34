#include "inspect/sync_plan.h"

#include <algorithm>
#include <cmath>

#include "analysis/time_limits.h"

namespace corvalin::inspect {

namespace {

constexpr double MsPerSecond = 1000.0;
// A step between pictures longer than a timestamp jump.
constexpr double LongestPictureStepMs = TimestampJumpMs;

// Halves go up, so 2.5 gives 3; zero, negative values and NaN give 0.
uint64_t rounded(double value) { return value > 0 ? uint64_t(value + 0.5) : 0; }

// A picture later than the sound: whole frames in front of it. Later than
// the threshold is later than a frame, so one frame at least.
void planLeadIn(SyncPlan& plan) {
    if (!(plan.pictureLateMs > plan.thresholdMs)) return;
    const uint64_t frames = rounded(plan.pictureLateMs / plan.frameMs);
    const double ms = double(frames) * plan.frameMs;
    if (ms > plan.longestMs) {
        plan.leadInTooLong = true;
        return;
    }
    plan.leadInFrames = uint32_t(frames);
    plan.leadInMs = ms;
}

// The sound that starts late or pauses, measured from the picture's clock
// at origin: how much later each tag is stamped than its sound plays after
// the sound before it, the smallest such lag from each tag on, and the
// silence that makes up for it; and where the sound plays later than its
// timestamps.
void planSilence(SyncPlan& plan, const std::vector<SoundTagFacts>& tags, const SoundClock& sound,
                 uint32_t origin) {
    const double soundBeforeUnitMs =
        sound.mp3       ? double(sound.samplesPerFrame) * MsPerSecond / double(sound.sampleRate)
        : sound.decoded ? MsPerSecond / double(sound.sampleRate)
                        : 0;
    const double bytesPerMs = double(sound.bytesPerSecond) / MsPerSecond;
    const double sampleMs =
        sound.mp3 || sound.decoded
            ? soundBeforeUnitMs
            : double(sound.blockAlign) * MsPerSecond / double(sound.bytesPerSecond);
    std::vector<double> lag(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        const double before = sound.mp3 || sound.decoded
                                  ? double(tags[i].soundBefore) * soundBeforeUnitMs
                                  : double(tags[i].soundBefore) / bytesPerMs;
        lag[i] = double(int32_t(tags[i].timestamp - origin)) - before;
    }
    std::vector<double> smallest(tags.size());
    double least = INFINITY;
    for (size_t i = tags.size(); i-- > 0;) smallest[i] = least = std::min(least, lag[i]);

    double served = 0;
    bool stopped = false;
    uint64_t lastBlock = ~uint64_t(0);
    for (size_t i = 0; i < tags.size(); ++i) {
        const double missing = smallest[i] - served;
        if (!stopped && missing > plan.thresholdMs) {
            if (served + missing > plan.longestMs) {
                // Every later gap is at least as long.
                stopped = plan.gapTooLong = true;
                plan.tooLongMs = missing;
                plan.silentBeforeTooLongMs = served;
                plan.tooLongOffset = tags[i].offset;
                plan.tooLongTimestamp = tags[i].timestamp;
            } else if (const uint64_t samples = rounded(missing / sampleMs); samples != 0) {
                const uint64_t block = sound.mp3       ? i
                                       : sound.decoded ? tags[i].soundBefore
                                                       : tags[i].soundBefore / sound.blockAlign;
                const double ms = double(samples) * sampleMs;
                if (!plan.gaps.empty() && block == lastBlock) {
                    plan.gaps.back().samples += samples;
                    plan.gaps.back().ms += ms;
                } else {
                    plan.gaps.push_back({tags[i].offset, tags[i].timestamp, samples, ms});
                }
                lastBlock = block;
                plan.silentSamples += samples;
                served += ms;
            }
        }
        plan.silentMs = served;
        const double late = served - lag[i];
        if (late > plan.thresholdMs && late > plan.overrunMs) {
            plan.overrunMs = late;
            plan.overrunOffset = tags[i].offset;
            plan.overrunTimestamp = tags[i].timestamp;
        }
    }
}

}  // namespace

SyncPlan planSync(const FileWalk& walk, double frameRate, double timingErrorMs,
                  const SoundClock& sound) {
    SyncPlan plan;
    const std::vector<SoundTagFacts>& tags = walk.soundTags;
    const bool clock = sound.mp3       ? sound.samplesPerFrame != 0 && sound.sampleRate != 0
                       : sound.decoded ? sound.sampleRate != 0
                                       : sound.blockAlign != 0 && sound.bytesPerSecond != 0;
    if (walk.videoIndex.empty() || tags.empty() || !clock || !(frameRate > 0) ||
        !std::isfinite(frameRate))
        return plan;
    plan.applies = true;
    plan.frameMs = MsPerSecond / frameRate;
    plan.thresholdMs = std::max(plan.frameMs, LeastNoticedMs);
    const uint32_t firstPicture = walk.videoIndex.front().timestamp;
    plan.videoSpanMs = double(uint32_t(walk.videoIndex.back().timestamp - firstPicture));
    plan.pictureLateMs = double(int32_t(firstPicture - tags.front().timestamp));
    plan.clocksDiffer = !(std::fabs(timingErrorMs) <= plan.thresholdMs);
    plan.noClock = plan.frameMs > LongestPictureStepMs;
    if (plan.clocksDiffer || plan.noClock) return plan;

    // What the file's own pictures and sound could fill: a frame for each
    // picture, and the sound's playing time.
    uint64_t pictures = 0;
    for (const VideoTagFacts& tag : walk.videoIndex) pictures += !tag.empty;
    const double soundMs =
        sound.mp3 ? double(walk.mp3.frames) * double(sound.samplesPerFrame) * MsPerSecond /
                        double(sound.sampleRate)
        : sound.decoded
            ? double(walk.decodedSamples) * MsPerSecond / double(sound.sampleRate)
            : double(walk.audio.payloadBytes) * MsPerSecond / double(sound.bytesPerSecond);
    const double filled = double(pictures) * plan.frameMs + soundMs;
    plan.longestIsVideo = plan.videoSpanMs <= filled;
    plan.longestMs = std::min(plan.videoSpanMs, filled);

    planLeadIn(plan);
    planSilence(plan, tags, sound, firstPicture - uint32_t(plan.leadInMs + 0.5));
    return plan;
}

}  // namespace corvalin::inspect
