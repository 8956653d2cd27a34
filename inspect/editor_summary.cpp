// What the editor gets, in the two summary lines, and where the plug-in's
// inserted empty frames stand among the file's own frames.
#include <algorithm>
#include <cmath>

#include "codec/mpeg_audio_frame.h"
#include "inspect/diagnoser.h"

namespace corvalin::inspect {

void Diagnoser::summaries() {
    VideoSummary& v = out_.video;
    AudioSummary& a = out_.audio;
    if (walk_.video.tags) v.codec = fileVideoCodec(walk_.video, v.codecId);
    if (walk_.audio.tags) a.codec = fileSoundFormat(walk_.audio, a.soundFormat);
    if (!editor_.opened || !walk_.signature) {
        v.text = a.text = walk_.signature ? "none — the plug-in did not open the file"
                                          : "none — the editor does not open the file";
        return;
    }
    if (editor_.video) {
        const ServedVideo& served = *editor_.video;
        v.served = true;
        v.fourcc = fourccOf(served.compression);
        if (walk_.decidedVideoCodec != 0xFF) {
            v.codecId = walk_.decidedVideoCodec;
            v.codec = videoCodecName(walk_.decidedVideoCodec);
        } else if (v.codec.empty()) {
            v.codec = v.fourcc.empty() ? "video" : v.fourcc;
        }
        v.width = served.width;
        v.height = served.height;
        v.frames = served.samples;
        v.leadInFrames = std::clamp<int64_t>(served.leadInFrames, 0, served.samples);
        v.framesPerSecond =
            served.rateDenominator ? double(served.rateNumerator) / served.rateDenominator : 0;
        alignFrames(served);
        v.text =
            printed("%s %dx%d, %s at %s fps", v.codec.c_str(), v.width, v.height,
                    plural(uint64_t(std::max<int64_t>(v.frames, 0)), "frame", "frames").c_str(),
                    shortNumber(v.framesPerSecond).c_str());
        std::vector<std::string> notes;
        if (v.leadInFrames)
            notes.push_back(plural(uint64_t(v.leadInFrames), "empty frame", "empty frames") +
                            " in front");
        if (v.emptyFramesInserted) {
            std::string note =
                plural(v.emptyFramesInserted, "empty frame", "empty frames") + " inserted at ";
            for (size_t i = 0; i < v.emptyFramesAt.size(); ++i)
                note += (i ? ", " : "") + std::to_string(v.emptyFramesAt[i]);
            if (v.emptyFramesInserted > v.emptyFramesAt.size()) note += ", ...";
            notes.push_back(note);
        }
        for (size_t i = 0; i < notes.size(); ++i)
            v.text += (i ? ", " : " (") + notes[i] + (i + 1 == notes.size() ? ")" : "");
        v.text +=
            printed(", largest timing error %.1f ms", shownTimingErrorMs(v.largestTimingErrorMs));
    } else if (walk_.video.tags) {
        v.text = printed("none — the file's video is %s", v.codec.c_str());
        if (v.codecId >= 0) v.text += printed(" (codec %d)", v.codecId);
        v.text += ", which this plug-in does not serve";
    } else {
        v.text = "none — the file has no video";
    }

    if (editor_.audio) {
        const ServedAudio& served = *editor_.audio;
        a.served = true;
        a.sampleRate = served.sampleRate;
        a.channels = served.channels;
        a.samples = served.samples;
        a.seconds = served.rateNumerator
                        ? double(served.samples) * served.rateDenominator / served.rateNumerator
                        : 0;
        if (served.formatTag == WaveFormatMpegLayer3) {
            a.codec = "MP3";
            a.text = printed(
                "MP3 %u Hz %s, %s, %.2f s", a.sampleRate, channelText(a.channels).c_str(),
                plural(uint64_t(std::max<int64_t>(a.samples, 0)), "frame", "frames").c_str(),
                a.seconds);
        } else if (served.formatTag == WaveFormatPcm && decodedSound()) {
            // The file's codec, as the plug-in's decoder serves it.
            a.soundFormat = walk_.decidedSoundFormat;
            a.codec = soundFormatName(walk_.decidedSoundFormat);
            a.bitsPerSample = served.bitsPerSample;
            a.text = printed("%s decoded to PCM %u-bit %u Hz %s, %lld samples, %.2f s",
                             a.codec.c_str(), a.bitsPerSample, a.sampleRate,
                             channelText(a.channels).c_str(), (long long)a.samples, a.seconds);
        } else if (served.formatTag == WaveFormatPcm) {
            a.codec = "PCM";
            a.bitsPerSample = served.bitsPerSample;
            a.text =
                printed("PCM %u-bit %u Hz %s, %lld samples, %.2f s", a.bitsPerSample, a.sampleRate,
                        channelText(a.channels).c_str(), (long long)a.samples, a.seconds);
        } else {
            a.text = printed("format 0x%04x %u Hz %s, %lld samples, %.2f s", served.formatTag,
                             a.sampleRate, channelText(a.channels).c_str(), (long long)a.samples,
                             a.seconds);
        }
    } else if (walk_.audio.tags) {
        a.text = printed(
            "none — the file's sound is %s (sound format %d), which this "
            "plug-in does not serve",
            a.codec.c_str(), a.soundFormat);
    } else {
        a.text = "none — the file has no audio";
    }
    planTime();
}

// How the plug-in keeps picture and sound in time, by doctor's own reading
// of the file. The picture's rate and timing error are the plug-in's, as
// served, without the frames in front.
void Diagnoser::planTime() {
    if (!editor_.video || !editor_.audio || walk_.videoIndex.empty()) return;
    const ServedVideo& video = *editor_.video;
    const ServedAudio& audio = *editor_.audio;
    const int64_t frames = video.samples - out_.video.leadInFrames;
    const double span =
        double(uint32_t(walk_.videoIndex.back().timestamp - walk_.videoIndex.front().timestamp)) /
        1000.0;
    if (frames < 2 || !(span > 0)) return;
    SoundClock clock;
    if (audio.formatTag == WaveFormatMpegLayer3) {
        clock.mp3 = true;
        clock.sampleRate = walk_.mp3.sampleRate;
        clock.samplesPerFrame = codec::layer3SamplesAtRate(walk_.mp3.sampleRate);
    } else if (audio.formatTag == WaveFormatPcm && decodedSound()) {
        clock.decoded = true;
        clock.sampleRate = audio.sampleRate;
    } else if (audio.formatTag == WaveFormatPcm) {
        clock.blockAlign = audio.bitsPerSample / 8 * audio.channels;
        clock.bytesPerSecond = clock.blockAlign * audio.sampleRate;
    }
    plan_ = planSync(walk_, double(uint32_t(frames - 1)) / span, out_.video.largestTimingErrorMs,
                     clock);
    if (!plan_.applies || !plan_.silentSamples) return;
    AudioSummary& a = out_.audio;
    a.silentSamples = plan_.silentSamples;
    const size_t comma = a.text.rfind(", ");
    if (comma != std::string::npos)
        a.text.insert(comma, printed(" (%s of silence)", finerDuration(plan_.silentMs).c_str()));
}

// Lines the served samples up with the file's video tags: the samples
// with bytes are the tags with bytes, in order, and the plug-in's empty
// frames stand in the runs of empty samples between them. That gives
// where the empty frames went and how far each frame is shown from its
// timestamp.
void Diagnoser::alignFrames(const ServedVideo& served) {
    VideoSummary& v = out_.video;
    const std::vector<VideoTagFacts>& tags = walk_.videoIndex;
    const int64_t count = std::min<int64_t>(served.samples, int64_t(served.emptySamples.size()));
    // The frames in front of the first picture are the plug-in's lead-in;
    // the file's frames are timed from the one after them, at the rate the
    // file's frames alone make.
    const int64_t lead = std::min<int64_t>(v.leadInFrames, count);
    double msPerSample =
        served.rateNumerator ? 1000.0 * served.rateDenominator / served.rateNumerator : 0;
    if (lead && !tags.empty() && served.samples - lead > 1)
        msPerSample = double(uint32_t(tags.back().timestamp - tags.front().timestamp)) /
                      double(served.samples - lead - 1);
    const uint32_t start = tags.empty() ? 0 : tags.front().timestamp;
    size_t tag = 0;
    int64_t runStart = lead;
    bool aligned = true;
    // Measured as the plug-in measures it, so that doctor names the frame
    // and the error of its report: every frame the file holds counts, its
    // empty tags too; the time since the first timestamp is taken modulo
    // 2^32, and a timestamp below the first one is 49 days after it there.
    auto measure = [&](int64_t sample, size_t index) {
        const double error = double(sample - lead) * msPerSample -
                             double(uint32_t(tags[index].timestamp - start));
        if (std::fabs(error) > std::fabs(v.largestTimingErrorMs)) {
            v.largestTimingErrorMs = error;
            largestErrorSample_ = sample;
            largestErrorOffset_ = tags[index].offset;
        }
    };
    // The run of empty samples before sample holds the file's empty tags
    // from firstEmpty on and the inserted frames. The plug-in puts those
    // into the gaps before the tags, so each empty tag of the file stands
    // where its timestamp falls, in order; the other samples are inserted.
    auto closeRun = [&](int64_t sample, size_t firstEmpty, size_t fileEmpty) {
        const int64_t run = sample - runStart;
        if (run <= int64_t(fileEmpty)) {
            // Nothing inserted: the run is the file's empty tags, in order.
            for (int64_t k = 0; k < run; ++k) measure(runStart + k, firstEmpty + size_t(k));
            return;
        }
        int64_t next = runStart;
        auto insertedUpTo = [&](int64_t end, size_t before) {
            if (next < end && v.emptyFramesInserted == 0) firstInsertedBefore_ = before;
            for (; next < end; ++next) {
                if (v.emptyFramesAt.size() < EmptyFramePlacesShown) v.emptyFramesAt.push_back(next);
                ++v.emptyFramesInserted;
            }
        };
        for (size_t k = 0; k < fileEmpty; ++k) {
            const size_t index = firstEmpty + k;
            const double due =
                msPerSample > 0
                    ? double(lead) + double(int32_t(tags[index].timestamp - start)) / msPerSample
                    : double(next);
            const int64_t last = sample - int64_t(fileEmpty - k);
            const int64_t at =
                std::clamp<int64_t>(std::llround(std::clamp(due, -1e15, 1e15)), next, last);
            insertedUpTo(at, index);
            measure(at, index);
            next = at + 1;
        }
        insertedUpTo(sample, firstEmpty + fileEmpty);
    };
    for (int64_t sample = lead; sample < count && aligned; ++sample) {
        if (served.emptySamples[size_t(sample)]) continue;
        const size_t firstEmpty = tag;
        while (tag < tags.size() && tags[tag].empty) ++tag;
        if (tag == tags.size()) {
            aligned = false;
            break;
        }
        closeRun(sample, firstEmpty, tag - firstEmpty);
        measure(sample, tag);
        ++tag;
        runStart = sample + 1;
    }
    if (aligned) closeRun(count, tag, tags.size() - tag);
    if (!aligned || served.samples - lead < int64_t(tags.size())) {
        // The plug-in serves frames the file does not hold, or fewer: the
        // count is all that can be said.
        v.emptyFramesInserted = served.samples - lead > int64_t(tags.size())
                                    ? uint64_t(served.samples - lead) - tags.size()
                                    : 0;
        v.emptyFramesAt.clear();
        add(0, Level::Warning, ids::FrameCount,
            printed("the plug-in serves %lld video frames where the file has %zu video "
                    "tags; doctor cannot tell which are inserted",
                    (long long)served.samples, tags.size()));
    }
}

}  // namespace corvalin::inspect
