// MP3 audio: bytes in no frame and where the frames are found again after
// them, frames gathered across tags, ID3v2 tags stepped over, frames that
// change format, and the rate the plug-in serves against the frames' own and
// the flags'.
#include <algorithm>
#include <cmath>

#include "codec/mpeg_audio_frame.h"
#include "inspect/diagnoser.h"

namespace corvalin::inspect {

// Each finding hangs on its own counter from the finished walk, so a problem that never occurred
// adds nothing. The blocks are independent: lost bytes can be reported without a resync, when the
// loss runs to the end of the stream.
void Diagnoser::mp3() {
    const Mp3Facts& mp3 = walk_.mp3;
    if (mp3.lostBytes) {
        std::string message = printed(
            "%s in %s are not whole MPEG audio Layer III frames; the editor never gets that "
            "sound",
            plural(mp3.lostBytes, "byte", "bytes").c_str(),
            plural(mp3.lossTags.count, "MP3 tag", "MP3 tags").c_str());
        // Negative means no estimate could be made, which keeps it apart from a loss that is
        // merely very short.
        double seconds = -1;
        // Lost bytes are taken to carry as much sound per byte as the frames found. With 1000
        // frames of 384 bytes and 1152 samples at 48000 Hz, 384000 bytes last 24 s, so 3840 lost
        // bytes give 0.24 s. Without a frame, the divisors would be zero.
        if (mp3.frames && mp3.sampleRate)
            seconds = double(mp3.lostBytes) / double(mp3.frameBytes) * double(mp3.samples) /
                      double(mp3.sampleRate);
        if (seconds >= 0) message += printed(" (about %.2f s)", seconds);
        // The walk stores only 2 or 3 here, never 1, so whatever is not Layer II is Layer I.
        if (mp3.otherLayerSeen)
            message += printed(
                "; the first loss begins with a Layer %s frame, which the "
                "plug-in does not cut",
                mp3.otherLayerSeen == 2 ? "II" : "I");
        Finding& finding = add(mp3.firstLossAt, Level::Error, ids::Mp3BytesLost, message);
        finding.numbers = {{"bytes", double(mp3.lostBytes)}, {"tags", double(mp3.lossTags.count)}};
        // The key is left out when there is no estimate, so -1 never reaches the numbers.
        if (seconds >= 0) finding.numbers.emplace_back(number::Seconds, seconds);
    }
    // The inner printed() result is a temporary that lives until the whole call ends; keeping its
    // c_str() in a variable beforehand would leave a dangling pointer.
    if (mp3.resyncs.count)
        add(mp3.resyncs.firstOffset, Level::Info, ids::Mp3Resync,
            printed("the plug-in finds the MP3 frames again %s after bytes in no frame, the "
                    "first here, and serves the sound after %s",
                    mp3.resyncs.count == 1
                        ? "in one place"
                        : printed("in %llu places", (unsigned long long)mp3.resyncs.count).c_str(),
                    mp3.resyncs.count == 1 ? "it" : "each"))
            .numbers = {{"count", double(mp3.resyncs.count)}};
    // Changes are counted against the frame before, so 44100, 48000, 44100 Hz makes two. At the
    // first change all earlier frames still match the first one, which is why the message can
    // compare with that.
    if (mp3.formatChanges.count)
        add(mp3.formatChanges.firstOffset, Level::Warning, ids::Mp3FormatChange,
            printed("%s change the sample rate or the channels, the first to %u Hz %s where "
                    "the first frame is %u Hz %s; the editor decodes the stream in one format",
                    plural(mp3.formatChanges.count, "MP3 frame", "MP3 frames").c_str(),
                    mp3.changedRate, channelText(mp3.changedChannels).c_str(), mp3.sampleRate,
                    channelText(mp3.channels).c_str()))
            .numbers = {{"count", double(mp3.formatChanges.count)},
                        {"sampleRate", mp3.changedRate},
                        {"channels", mp3.changedChannels}};
    // A frame counts once however many tags it spans, and the offset is that of its first byte.
    if (mp3.acrossTags.count)
        add(mp3.acrossTags.firstOffset, Level::Info, ids::Mp3FramesAcrossTags,
            printed("%s on past the end of %s tag, where the writer cut the MP3 stream by "
                    "size rather than by frame; the plug-in gathers each from the tags it spans",
                    plural(mp3.acrossTags.count, "MP3 frame runs", "MP3 frames run").c_str(),
                    mp3.acrossTags.count == 1 ? "its" : "their"))
            .numbers = {{"count", double(mp3.acrossTags.count)}};
    // With a single tag the sum of lengths is that tag's own length, header included.
    if (mp3.id3Tags.count) {
        const std::string message =
            mp3.id3Tags.count == 1
                ? printed("an ID3v2 tag of %llu bytes in the audio, stepped over",
                          (unsigned long long)mp3.id3Bytes)
                : printed(
                      "%llu ID3v2 tags in the audio (%llu bytes in all, the first of %llu), "
                      "stepped over",
                      (unsigned long long)mp3.id3Tags.count, (unsigned long long)mp3.id3Bytes,
                      (unsigned long long)mp3.firstId3Bytes);
        add(mp3.id3Tags.firstOffset, Level::Info, ids::Id3Tag, message).numbers = {
            {"count", double(mp3.id3Tags.count)}, {"bytes", double(mp3.id3Bytes)}};
    }
    rate();
}

// The flags byte has no rate code for 48000, 32000 or 24000 Hz, so writers
// put such MP3 under another; the plug-in serves the rate of the first
// frame. What it serves is measured against that frame, and the flags'
// rate against the frames'.
void Diagnoser::rate() {
    const Mp3Facts& mp3 = walk_.mp3;
    // A counted frame also guarantees that the rate and version below are set, so real is not zero
    // when it divides.
    if (!editor_.audio || editor_.audio->formatTag != WaveFormatMpegLayer3 || !mp3.frames) return;
    const ServedAudio& audio = *editor_.audio;
    // Frames per second, not Hz, to compare with the served fraction: 48000 Hz MPEG-1 at 1152
    // samples a frame gives 41.67. MPEG-2 and MPEG-2.5 share the shorter frame.
    const double real =
        double(mp3.sampleRate) /
        double(mp3.version == 3 ? codec::Mpeg1Layer3Samples : codec::Mpeg2Layer3Samples);
    // A zero in either part means there is no served rate to measure, and only the flags are
    // compared.
    if (audio.rateDenominator && audio.rateNumerator) {
        const double served = double(audio.rateNumerator) / audio.rateDenominator;
        // Negative means too slow: serving 44100 Hz for 48000 Hz frames gives 38.28 / 41.67 - 1,
        // about -8.1 %. Differences up to 0.5 % pass.
        const double change = served / real - 1;
        if (std::fabs(change) > 0.005) {
            add(walk_.audio.firstOffset, Level::Warning, ids::Mp3RateMismatch,
                printed("the MP3 frames are %u Hz, but the plug-in serves %s frames a second "
                        "(%u Hz): the editor plays the sound %.1f %% too %s, out of step with "
                        "the video",
                        mp3.sampleRate, shortNumber(served).c_str(), audio.sampleRate,
                        std::fabs(change) * 100, change < 0 ? "slow" : "fast"))
                .numbers = {{"frameRate", mp3.sampleRate}, {"servedRate", audio.sampleRate}};
            // The finding below has the same id and offset and says the frames' own rate is
            // served, which would contradict this one.
            return;
        }
    }
    // The deciding tag's flags are used because tags before it may hold another format.
    const uint32_t flagsRate =
        f::SoundRates[(walk_.audio.decidingFlags >> f::SoundRateShift) & f::SoundRateMask];
    // Frames at another rate are reported even when the flags agree with the first frame, hence
    // the two openings of the message.
    if (flagsRate == mp3.sampleRate && !mp3.otherRateFrames) return;
    std::string message = flagsRate == mp3.sampleRate
                              ? printed("the MP3 frames begin at %u Hz", mp3.sampleRate)
                              : printed("the tags' flags say %u Hz, but the MP3 frames are %u Hz",
                                        flagsRate, mp3.sampleRate);
    Level level = Level::Info;
    if (mp3.otherRateFrames) {
        // One stream has one rate: the frames at another play at the wrong speed.
        level = Level::Warning;
        message += printed(
            "; the plug-in serves the first frame's rate, so the %s at other rates play at the "
            "wrong speed",
            plural(mp3.otherRateFrames, "frame", "frames").c_str());
    } else {
        message += "; the plug-in serves the frames' own rate";
    }
    add(walk_.audio.firstOffset, level, ids::Mp3RateMismatch, message).numbers = {
        {"frameRate", mp3.sampleRate},
        {"flagsRate", flagsRate},
        {"servedRate", audio.sampleRate},
        {"otherRateFrames", double(mp3.otherRateFrames)}};
}

}  // namespace corvalin::inspect
