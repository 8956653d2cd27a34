// The editor plays the served sound one sample after another from the first
// picture on: it gets no timestamps for the sound. Where a file's sound starts
// later than its picture, pauses, or starts before the picture, everything
// after that point would play out of sync. This makes the two streams keep
// time with the file, on the index alone:
//
// - a picture that starts later than the sound gets empty key frames in
//   front, one frame interval apart, as many as fill the difference;
// - sound that starts later than the picture, or pauses, gets silence in
//   front of the sound that follows, in whole MP3 frames or PCM blocks (of
//   decoded sound, samples).
//
// A tag's lag is how much later its sound is stamped than it would play
// after the sound before it. A live writer that stamps each burst of sound
// when the burst's last tag comes in gives a step of the burst (234 ms),
// then steps of 0 that catch up, nothing missing; so a pause is
// real only where no later tag undoes it: the silence follows the smallest
// lag of a tag and every later one. The sound is never shortened.

#include "stream_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "time_limits.h"

namespace corvalin {

namespace {

// Pictures further apart than a timestamp jump are no clock to set the sound
// by: a stream of a few pictures days apart would keep time with a "frame"
// of days.
constexpr double LongestPictureStepMs = TimestampJumpMs;
constexpr double MillisecondsPerSecond = 1000.0;

// A silent MP3 frame is the first frame's header with no CRC and no padding
// slot, and zero bytes after it: zero side information and no main data,
// which decoders decode as silence.
constexpr uint32_t Mp3ProtectionBit = 0x00010000;  // set: no CRC follows the header
constexpr uint32_t Mp3PaddingBit = 0x00000200;
constexpr uint32_t Mp3PaddingSlotBytes = 1;  // Layer III

// A tag whose sound begins a stretch of the file's sound: where that sound
// begins in the sound alone (an MP3 frame or a PCM block), its timestamp,
// and how long the sound before it lasts.
struct SoundTag {
    uint64_t sample;
    uint32_t timestamp;
    double soundBeforeMs;
};

// The decoded samples of audio tag i.
uint64_t decodedSamplesOf(const FlvFileData& data, size_t i) {
    const std::vector<uint64_t>& start = data.decodedTagStart;
    return (i + 1 < start.size() ? start[i + 1] : data.decodedSamples) - start[i];
}

// The tags that carry sound, in file order: those in which an MP3 frame
// begins, or, for PCM, whose payload is not empty, or, for decoded sound,
// of which the decoder makes samples.
std::vector<SoundTag> soundTags(const FlvFileData& data) {
    std::vector<SoundTag> tags;
    const WAVEFORMATEX& format = data.audioFormat.wfx;
    if (data.audioDecoded) {
        const double samplesPerMs = double(format.nSamplesPerSec) / MillisecondsPerSecond;
        for (size_t i = 0; i < data.audioTags.size(); ++i) {
            if (decodedSamplesOf(data, i) == 0) continue;
            const uint64_t before = data.decodedTagStart[i];
            tags.push_back({before, data.audioTags[i].timestamp, double(before) / samplesPerMs});
        }
        return tags;
    }
    if (data.audioIsMp3) {
        const double frameMs =
            double(data.samplesPerMp3Frame) * MillisecondsPerSecond / double(format.nSamplesPerSec);
        uint32_t previous = 0;
        for (size_t k = 0; k < data.mp3Frames.size(); ++k) {
            const uint32_t tag = data.mp3Frames[k].tagIndex;
            if (k != 0 && tag == previous) continue;
            previous = tag;
            tags.push_back({k, data.audioTags[tag].timestamp, double(k) * frameMs});
        }
        return tags;
    }
    const double bytesPerMs = double(format.nAvgBytesPerSec) / MillisecondsPerSecond;
    for (size_t i = 0; i < data.audioTags.size(); ++i) {
        if (data.audioTags[i].size() == 0) continue;
        const uint64_t before = data.audioTagStart[i];
        tags.push_back({before / format.nBlockAlign, data.audioTags[i].timestamp,
                        double(before) / bytesPerMs});
    }
    return tags;
}

// The timestamp of the first tag that carries sound, without building the
// list: the lead-in is decided on it alone.
bool firstSoundTimestamp(const FlvFileData& data, uint32_t& timestamp) {
    if (data.audioIsMp3) {
        if (data.mp3Frames.empty()) return false;
        timestamp = data.audioTags[data.mp3Frames.front().tagIndex].timestamp;
        return true;
    }
    if (data.audioDecoded) {
        for (size_t i = 0; i < data.audioTags.size(); ++i) {
            if (decodedSamplesOf(data, i) == 0) continue;
            timestamp = data.audioTags[i].timestamp;
            return true;
        }
        return false;
    }
    for (const TagEntry& tag : data.audioTags) {
        if (tag.size() == 0) continue;
        timestamp = tag.timestamp;
        return true;
    }
    return false;
}

// The lag of the last tag that carries sound, which is the largest of the
// smallest lags from each tag on: no silence is served unless it exceeds
// the threshold, and most files are decided here without a pass. Minus
// infinity where no tag carries sound.
double lastLag(const FlvFileData& data, uint32_t origin) {
    const WAVEFORMATEX& format = data.audioFormat.wfx;
    if (data.audioIsMp3) {
        const std::vector<Mp3FrameEntry>& frames = data.mp3Frames;
        if (frames.empty()) return -INFINITY;
        size_t k = frames.size() - 1;
        while (k > 0 && frames[k - 1].tagIndex == frames.back().tagIndex) --k;
        const double frameMs =
            double(data.samplesPerMp3Frame) * MillisecondsPerSecond / double(format.nSamplesPerSec);
        const uint32_t timestamp = data.audioTags[frames.back().tagIndex].timestamp;
        return double(int32_t(timestamp - origin)) - double(k) * frameMs;
    }
    size_t i = data.audioTags.size();
    if (data.audioDecoded) {
        while (i > 0 && decodedSamplesOf(data, i - 1) == 0) --i;
        if (i == 0) return -INFINITY;
        return double(int32_t(data.audioTags[i - 1].timestamp - origin)) -
               double(data.decodedTagStart[i - 1]) * MillisecondsPerSecond /
                   double(format.nSamplesPerSec);
    }
    while (i > 0 && data.audioTags[i - 1].size() == 0) --i;
    if (i == 0) return -INFINITY;
    const TagEntry& tag = data.audioTags[i - 1];
    return double(int32_t(tag.timestamp - origin)) - double(data.audioTagStart[i - 1]) *
                                                         MillisecondsPerSecond /
                                                         double(format.nAvgBytesPerSec);
}

// The served stream can be built: the sound has a duration per sample. (A
// silent MP3 frame always has room for its header: the shortest frame the
// splitter takes, MPEG-2 at 8 kbit/s and 24000 Hz, holds 24 bytes.)
bool soundIsMeasurable(const FlvFileData& data, uint32_t firstMp3Header) {
    const WAVEFORMATEX& format = data.audioFormat.wfx;
    if (data.audioIsMp3)
        return !data.mp3Frames.empty() && data.samplesPerMp3Frame != 0 &&
               format.nSamplesPerSec != 0 && firstMp3Header != 0;
    if (data.audioDecoded)
        return data.decodedSamples != 0 && format.nSamplesPerSec != 0 &&
               data.decodedTagStart.size() == data.audioTags.size();
    return format.nBlockAlign != 0 && format.nAvgBytesPerSec != 0 &&
           data.audioTagStart.size() == data.audioTags.size();
}

uint64_t roundedCount(double value) { return value > 0 ? uint64_t(value + 0.5) : 0; }

// The longest time the file's own pictures and sound could fill: each
// picture for a frame and the sound for as long as it plays. No lead-in and
// no silence goes past it, whatever the timestamps claim: a file of a few
// hundred bytes whose stamps span weeks holds no weeks of anything.
double plausibleSpanMs(const FlvFileData& data, double frameMs) {
    uint64_t pictures = 0;
    for (const TagEntry& entry : data.videoTags) pictures += entry.size() != 0;
    const WAVEFORMATEX& format = data.audioFormat.wfx;
    const double soundMs =
        data.audioIsMp3 ? double(data.mp3Frames.size()) * double(data.samplesPerMp3Frame) *
                              MillisecondsPerSecond / double(format.nSamplesPerSec)
        : data.audioDecoded
            ? double(data.decodedSamples) * MillisecondsPerSecond / double(format.nSamplesPerSec)
            : double(data.audioBytes) * MillisecondsPerSecond / double(format.nAvgBytesPerSec);
    return double(pictures) * frameMs + soundMs;
}

// The editor is served the silence as much as the file's frames, so the byte
// rate the format states is that of the stream served: its frames' bytes,
// the silent ones included, over their playing time. The file's bytes in no
// frame are not served and do not count here.
void describeServedMp3Rate(FlvFileData& data) {
    uint64_t bytes = uint64_t(data.silentMp3FrameLength) * data.silentSamples;
    for (const Mp3FrameEntry& frame : data.mp3Frames) bytes += frame.frameLength;
    const double frames = double(data.mp3Frames.size()) + double(data.silentSamples);
    WAVEFORMATEX& format = data.audioFormat.wfx;
    const double rate = double(bytes) * double(format.nSamplesPerSec) /
                        (double(data.samplesPerMp3Frame) * frames);
    format.nAvgBytesPerSec = uint32_t(std::min(rate + 0.5, 4294967295.0));
}

// The picture's clock that the sound is set by: its frame, the threshold
// below which nothing changes, and how long a lead-in or the silence may
// last at the most.
struct PictureClock {
    PictureClock(const FlvFileData& data, double frameMs)
        : frameMs(frameMs), threshold(std::max(frameMs, LeastNoticedMs)), data_(data) {}

    // Neither a lead-in nor the silence outlasts the video, nor what the
    // file's pictures and sound could fill; that needs a pass, made only
    // where one of them is wanted.
    double longestAllowed() {
        if (longest_ < 0) {
            const std::vector<TagEntry>& video = data_.videoTags;
            const double videoSpan =
                double(uint32_t(video.back().timestamp - video.front().timestamp));
            longest_ = std::min(videoSpan, plausibleSpanMs(data_, frameMs));
        }
        return longest_;
    }

    const double frameMs;
    const double threshold;

private:
    const FlvFileData& data_;
    double longest_ = -1.0;
};

// The picture starts later than the sound at soundStart: empty key frames in
// front, so that the host can start decoding at frame 0. Answers where the
// picture's clock starts: the first picture's timestamp, or that less the
// lead-in.
uint32_t addLeadIn(FlvFileData& data, PictureClock& clock, uint32_t soundStart) {
    uint32_t origin = data.videoTags.front().timestamp;
    const double lateBy = double(int32_t(origin - soundStart));
    if (!(lateBy > clock.threshold)) return origin;
    // Later than the threshold is later than a frame: one frame at least.
    const uint64_t frames = roundedCount(lateBy / clock.frameMs);
    const double leadInMs = double(frames) * clock.frameMs;
    if (leadInMs > clock.longestAllowed()) return origin;
    data.leadInFrames = uint32_t(frames);
    origin -= uint32_t(leadInMs + 0.5);
    data.leadInStart = origin;
    return origin;
}

// The sound starts late or pauses, measured from the picture's clock at
// origin: runs of silence in front of the sound that follows. True when any
// is served.
bool addSilence(FlvFileData& data, PictureClock& clock, uint32_t origin) {
    // The last tag's lag bounds all the smallest lags after a tag, so it
    // decides whether a pass is needed.
    if (!(lastLag(data, origin) > clock.threshold)) return false;
    const std::vector<SoundTag> tags = soundTags(data);
    std::vector<double> smallestLag(tags.size());
    double smallest = INFINITY;
    for (size_t i = tags.size(); i-- > 0;) {
        const double lag = double(int32_t(tags[i].timestamp - origin)) - tags[i].soundBeforeMs;
        smallest = std::min(smallest, lag);
        smallestLag[i] = smallest;
    }

    const WAVEFORMATEX& format = data.audioFormat.wfx;
    // The duration of one silent sample, and how many of them make a time.
    const double sampleMs =
        data.audioIsMp3 ? double(data.samplesPerMp3Frame) * MillisecondsPerSecond /
                              double(format.nSamplesPerSec)
        : data.audioDecoded
            ? MillisecondsPerSecond / double(format.nSamplesPerSec)
            : double(format.nBlockAlign) * MillisecondsPerSecond / double(format.nAvgBytesPerSec);
    double served = 0.0;  // the silence served so far, in ms
    for (size_t i = 0; i < tags.size(); ++i) {
        const double missing = smallestLag[i] - served;
        if (!(missing > clock.threshold)) continue;
        // The smallest lags never decrease along the file, so once the
        // silence would outlast what is allowed, every later one would too.
        if (served + missing > clock.longestAllowed()) break;
        const uint64_t samples = roundedCount(missing / sampleMs);
        if (samples == 0) continue;
        const uint64_t before = tags[i].sample;
        if (!data.silence.empty() && data.silence.back().before == before) {
            // PCM tags shorter than a block can begin in the same one.
            data.silence.back().samples += samples;
        } else {
            data.silence.push_back({before, before + data.silentSamples, samples});
        }
        data.silentSamples += samples;
        served += double(samples) * sampleMs;
    }
    return !data.silence.empty();
}

// MP3 silence is served as silent frames made of the first frame's header,
// and the format's byte rate counts them.
void describeSilentMp3Frames(FlvFileData& data, uint32_t firstMp3Header) {
    if (!data.audioIsMp3) return;
    data.silentMp3Header = (firstMp3Header | Mp3ProtectionBit) & ~Mp3PaddingBit;
    data.silentMp3FrameLength = data.mp3Frames.front().frameLength -
                                ((firstMp3Header & Mp3PaddingBit) ? Mp3PaddingSlotBytes : 0);
    describeServedMp3Rate(data);
}

}  // namespace

void keepStreamsInTime(FlvFileData& data, uint32_t firstMp3Header) {
    if (data.videoTags.empty() || !servesVideo(data.videoCodec) || data.audioTags.empty() ||
        !servesAudio(data) || !soundIsMeasurable(data, firstMp3Header))
        return;
    const double frameRate = data.frameRate;
    if (!(frameRate > 0.0) || !std::isfinite(frameRate)) return;
    PictureClock clock(data, MillisecondsPerSecond / frameRate);
    // A picture that does not keep time with its own timestamps, or whose
    // frames lie seconds apart, gives no clock to set the sound by.
    if (!(std::fabs(data.maxSyncError) <= clock.threshold) || clock.frameMs > LongestPictureStepMs)
        return;
    uint32_t soundStart = 0;
    if (!firstSoundTimestamp(data, soundStart)) return;
    const uint32_t origin = addLeadIn(data, clock, soundStart);
    if (addSilence(data, clock, origin)) describeSilentMp3Frames(data, firstMp3Header);
}

}  // namespace corvalin
