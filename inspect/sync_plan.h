// doctor's own reading of how the plug-in keeps picture and sound in time:
// empty key frames in front of a picture that starts later than the sound,
// and silence where the sound starts late or pauses, in whole MP3 frames or
// PCM blocks. It is worked out from doctor's walk alone, apart from the
// plug-in's code, so that each checks the other.
#pragma once

#include <cstdint>
#include <vector>

#include "inspect/flv_walk.h"

namespace corvalin::inspect {

// What the sound's samples are: MP3 frames of samplesPerFrame at sampleRate,
// PCM blocks of blockAlign bytes at bytesPerSecond, or the samples the
// plug-in decodes at sampleRate.
struct SoundClock {
    bool mp3 = false;
    bool decoded = false;
    uint32_t samplesPerFrame = 0;
    uint32_t sampleRate = 0;
    uint32_t blockAlign = 0;
    uint32_t bytesPerSecond = 0;
};

// A run of silence in front of a tag's sound.
struct SilenceGap {
    uint64_t offset;     // of the tag the silence is served in front of
    uint32_t timestamp;  // of that tag
    uint64_t samples;    // silent MP3 frames, PCM blocks or decoded samples
    double ms;
};

struct SyncPlan {
    bool applies = false;  // both streams are served and have a clock
    double frameMs = 0;
    double thresholdMs = 0;  // a frame or 100 ms, whichever is longer
    double videoSpanMs = 0;
    // The picture does not keep time with its own timestamps: nothing is
    // set by it.
    bool clocksDiffer = false;
    // The picture's frames lie further apart than a timestamp jump (5 s):
    // no clock either.
    bool noClock = false;
    // Neither the lead-in nor the silence in all may last longer than this:
    // the video's span, or what the file's pictures (a frame each) and sound
    // could fill where that is less (longestIsVideo false).
    double longestMs = 0;
    bool longestIsVideo = true;
    // The picture starts this much after the sound (negative: before).
    double pictureLateMs = 0;
    uint32_t leadInFrames = 0;
    double leadInMs = 0;
    // The lead-in or a silence would outlast the video: left alone.
    bool leadInTooLong = false;
    std::vector<SilenceGap> gaps;  // a gap at the first sound tag is the sound's late start
    uint64_t silentSamples = 0;
    double silentMs = 0;
    bool gapTooLong = false;
    double tooLongMs = 0;  // the first gap left alone
    double silentBeforeTooLongMs = 0;  // the silence served before it
    uint64_t tooLongOffset = 0;
    uint32_t tooLongTimestamp = 0;
    // Where the served sound plays later than its timestamps by more than
    // the threshold: more sound than time, or timestamps that go back.
    double overrunMs = 0;  // the largest
    uint64_t overrunOffset = 0;
    uint32_t overrunTimestamp = 0;
};

// The plan for a file whose video the plug-in serves at frameRate frames per
// second with its largest timing error timingErrorMs, and whose sound has
// the clock sound. An unserved stream, a rate that is not positive, or no
// sound tag gives a plan that does not apply.
SyncPlan planSync(const FileWalk& walk, double frameRate, double timingErrorMs,
                  const SoundClock& sound);

}  // namespace corvalin::inspect
