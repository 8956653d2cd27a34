// MP3 audio: bytes in no frame, frames that change format, and the rate the
// plug-in serves against the frames' own.
#include <algorithm>
#include <cmath>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

void Diagnoser::mp3() {
    const Mp3Facts& mp3 = walk_.mp3;
    if (mp3.lostBytes) {
        std::string message = printed(
            "%s in %s are not whole MPEG audio Layer III frames; the editor never gets that "
            "sound",
            plural(mp3.lostBytes, "byte", "bytes").c_str(),
            plural(mp3.lossTags.count, "MP3 tag", "MP3 tags").c_str());
        double seconds = -1;
        if (mp3.frames && mp3.sampleRate)
            seconds = double(mp3.lostBytes) / double(mp3.frameBytes) * double(mp3.samples) /
                      double(mp3.sampleRate);
        if (seconds >= 0) message += printed(" (about %.2f s)", seconds);
        if (mp3.otherLayerSeen)
            message += printed(
                "; the first loss begins with a Layer %s frame, which the "
                "plug-in does not cut",
                mp3.otherLayerSeen == 2 ? "II" : "I");
        Finding& finding = add(mp3.firstLossAt, Level::Error, "mp3-bytes-lost", message);
        finding.numbers = {{"bytes", double(mp3.lostBytes)}, {"tags", double(mp3.lossTags.count)}};
        if (seconds >= 0) finding.numbers.emplace_back("seconds", seconds);
    }
    if (mp3.formatChanges.count)
        add(mp3.formatChanges.firstOffset, Level::Warning, "mp3-format-change",
            printed("%s change the sample rate or the channels, the first to %u Hz %s where "
                    "the first frame is %u Hz %s; the editor decodes the stream in one format",
                    plural(mp3.formatChanges.count, "MP3 frame", "MP3 frames").c_str(),
                    mp3.changedRate, channelText(mp3.changedChannels).c_str(), mp3.sampleRate,
                    channelText(mp3.channels).c_str()))
            .numbers = {{"count", double(mp3.formatChanges.count)},
                        {"sampleRate", mp3.changedRate},
                        {"channels", mp3.changedChannels}};
    // The plug-in takes the sample rate from the tags' flags byte, which
    // has no room for 48000, 32000 or 24000 Hz; frames of such a rate
    // are then played at the wrong speed.
    if (editor_.audio && editor_.audio->formatTag == WaveFormatMpegLayer3 && mp3.frames &&
        editor_.audio->rateDenominator && editor_.audio->rateNumerator) {
        const double served = double(editor_.audio->rateNumerator) / editor_.audio->rateDenominator;
        const double real = double(mp3.sampleRate) / (mp3.version == 3 ? 1152.0 : 576.0);
        const double change = served / real - 1;
        if (std::fabs(change) > 0.005)
            add(walk_.audio.firstOffset, Level::Warning, "mp3-rate-mismatch",
                printed("the MP3 frames are %u Hz, but the plug-in serves %s frames a second "
                        "(from the tags' flags, %u Hz): the editor plays the sound %.1f %% too "
                        "%s, out of step with the video",
                        mp3.sampleRate, shortNumber(served).c_str(), editor_.audio->sampleRate,
                        std::fabs(change) * 100, change < 0 ? "slow" : "fast"))
                .numbers = {{"frameRate", mp3.sampleRate},
                            {"servedRate", editor_.audio->sampleRate}};
    }
}

}  // namespace corvalin::inspect
