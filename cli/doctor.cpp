/*
 * Sets two views of one FLV file side by side: what a walk over its bytes finds, and what the
 * plug-in's streams answer once it has opened the file. examineFile walks first and turns to the
 * plug-in only when the walk found the signature; the answers are copied into an EditorView, and
 * inspect::diagnose makes findings of the two. They have to be copied before the hosted file is
 * closed, since the streams belong to it. whyNothingIsServed needs no host: it diagnoses the walk
 * against a view without streams and picks one phrase from the result.
 */
#include "doctor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_order.h"
#include "cli/doctor_decode.h"
#include "cli/platform/files.h"
#include "cli/sample_reader.h"
#include "host/windows_formats.h"
#include "inspect/byte_source.h"

namespace corvalin {

namespace {

// The most samples doctor asks a source about; a stream that claims more is
// looked at up to here.
constexpr int64_t MostSamplesAsked = int64_t(1) << 30;

inspect::ServedVideo servedVideo(Xvds& video, Xsts& stream) {
    inspect::ServedVideo served;
    const std::vector<uint8_t> format = formatOf(stream);
    // The format is a plain run of bytes, so fields are read at their offsets (biCompression at
    // 16) as little-endian numbers, not through a cast pointer that might be misaligned.
    served.compression = readLittle32At(format, offsetof(BITMAPINFOHEADER, biCompression));
    VideoDescription info{};
    video.getVideoInfo(info);
    served.width = info.pictureWidth;
    served.height = info.pictureHeight;
    StreamDescription description{};
    stream.getStreamInfo(description);
    served.rateNumerator = description.rateNumerator;
    served.rateDenominator = description.rateDenominator;
    served.samples = description.sampleCount;
    // A negative count becomes 0, which would otherwise turn into a huge size in the resize below.
    // served.samples keeps the count as claimed: with 2000000000 samples, 1073741824 are asked
    // about and 2000000000 is still reported.
    const int64_t asked = std::clamp<int64_t>(description.sampleCount, 0, MostSamplesAsked);
    served.emptySamples.resize(size_t(asked));
    // Only the sizes are asked, and a question answered false is not named
    // here: naming the plug-in's wrong answers is check's job.
    SampleReader reads(stream, "video", nullptr);
    for (int64_t sample = 0; sample < asked; ++sample) {
        SampleCounts counts;
        reads.ask(sample, 1, counts);
        served.emptySamples[size_t(sample)] = counts.bytes == 0;
    }
    // Lead-in frames are the unbroken run at the start of samples that are empty, key and placed
    // at byte position -1. With sizes 0, 0, 500, 0 and the first two passing the other tests, the
    // count is 2: the loop ends at the 500, so a later empty sample is not counted.
    for (int64_t sample = 0; sample < asked && served.emptySamples[size_t(sample)]; ++sample) {
        SampleDescription description{};
        video.getSampleInfo(sample, description);
        if (!video.isKey(sample) || description.bytePosition != -1) break;
        ++served.leadInFrames;
    }
    return served;
}

inspect::ServedAudio servedAudio(Xsts& stream) {
    inspect::ServedAudio served;
    const std::vector<uint8_t> format = formatOf(stream);
    served.formatTag = readLittle16At(format, offsetof(WAVEFORMATEX, wFormatTag));
    served.channels = readLittle16At(format, offsetof(WAVEFORMATEX, nChannels));
    served.sampleRate = readLittle32At(format, offsetof(WAVEFORMATEX, nSamplesPerSec));
    served.bitsPerSample = readLittle16At(format, offsetof(WAVEFORMATEX, wBitsPerSample));
    StreamDescription description{};
    stream.getStreamInfo(description);
    served.rateNumerator = description.rateNumerator;
    served.rateDenominator = description.rateDenominator;
    served.samples = description.sampleCount;
    return served;
}

// Stands in for a whole diagnosis when there are no bytes to walk: both streams carry the same
// text, and the one finding sits at offset 0 with the reason.
inspect::Diagnosis nothingRead(const std::string& why) {
    inspect::Diagnosis diagnosis;
    diagnosis.video.text = "none — the file cannot be read";
    diagnosis.audio.text = diagnosis.video.text;
    diagnosis.findings.push_back({0, inspect::Level::Error, "cannot-open", why, {}, {}});
    return diagnosis;
}

// "H.264 (codec 7)", "AAC (sound format 10)": the codec as doctor names it.
std::string codecText(const std::string& codec, int id, const char* idName) {
    // A negative id means that there is none to show, so the codec's name stands alone; 0 is a
    // real id and is shown.
    return id >= 0 ? codec + " (" + idName + " " + std::to_string(id) + ")" : codec;
}

// Looks for the exact id, not the message. The ids asked for below must stay spelled as diagnose
// gives them, or the codec branch is passed over without notice.
bool hasFinding(const inspect::Diagnosis& diagnosis, const char* id) {
    return std::any_of(diagnosis.findings.begin(), diagnosis.findings.end(),
                       [id](const inspect::Finding& finding) { return finding.id == id; });
}

}  // namespace

// Reasons are tried from the most telling down: refused codecs, then the first error finding, then
// a file without tags. The result is empty when none of them applies, as well as when the file
// cannot be opened.
std::optional<std::string> whyNothingIsServed(const std::string& path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return std::nullopt;
    inspect::FileWalk walk;
    {
        inspect::FileSource source(file);
        walk = inspect::walkFlv(source);
        std::fclose(file);
    }
    // Opened, and serving nothing: what the caller saw.
    const inspect::Diagnosis diagnosis = inspect::diagnose(walk, inspect::EditorView{});
    const inspect::VideoSummary& video = diagnosis.video;
    const inspect::AudioSummary& audio = diagnosis.audio;
    const bool videoRefused = hasFinding(diagnosis, "video-codec-unsupported");
    const bool audioRefused = hasFinding(diagnosis, "audio-codec-unsupported");
    if (videoRefused || audioRefused) {
        const std::string videoCodec = codecText(video.codec, video.codecId, "codec");
        const std::string audioCodec = codecText(audio.codec, audio.soundFormat, "sound format");
        std::string text = videoRefused && audioRefused
                               ? "its video is " + videoCodec + " and its audio " + audioCodec
                           : videoRefused ? "its video is " + videoCodec
                                          : "its audio is " + audioCodec;
        text += ", which the plug-in does not serve";
        // A refused codec explains one stream only, so an absent other stream is named too: "its
        // video is H.264 (codec 7), which the plug-in does not serve, and it has no audio".
        if (walk.video.tags == 0) text += ", and it has no video";
        if (walk.audio.tags == 0) text += ", and it has no audio";
        return text;
    }
    // No tag of either stream reached the editor: the first error says why,
    // a file cut inside its header or a data offset that leads past the tags.
    for (const inspect::Finding& finding : diagnosis.findings)
        if (finding.level == inspect::Level::Error) return finding.message;
    if (walk.video.tags == 0 && walk.audio.tags == 0) return "it holds no video or audio tags";
    return std::nullopt;
}

// A refusal is held in refused until the end instead of returning early, so that the findings of
// the walk are still reported for a file the plug-in would not open.
inspect::Diagnosis examineFile(PluginHost& host, const std::string& path, bool decode) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return nothingRead("cannot open the file: " + std::string(std::strerror(errno)));
    inspect::FileWalk walk;
    {
        inspect::FileSource source(file);
        walk = inspect::walkFlv(source);
        std::fclose(file);
    }

    inspect::EditorView editor;
    std::optional<std::string> refused;
    std::vector<inspect::Finding> damage;
    // Without the signature the plug-in is not asked at all, and diagnose gets the editor's view
    // as it was constructed.
    if (walk.signature) {
        // Chosen by the registered signature and opened as the editor does.
        std::string error;
        if (std::optional<std::string> refusal = host.refusal(path)) {
            refused = *refusal;
        } else if (std::unique_ptr<HostedFile> hosted = host.open(path, error); !hosted->exists()) {
            refused = "it made no input file";
        } else {
            if (!error.empty()) {
                // An input file can exist and still have reported an error. Its streams are then
                // left alone, but it is closed below like one that opened well.
                refused = error;
            } else {
                // The video interface and its stream are separate objects and servedVideo uses
                // both, so either one missing leaves editor.video unfilled.
                if (hosted->video() && hosted->videoStream())
                    editor.video = servedVideo(*hosted->video(), *hosted->videoStream());
                if (hosted->audio() && hosted->audioStream())
                    editor.audio = servedAudio(*hosted->audioStream());
                // Decoding goes through the hosted file, so it has to come before the close.
                if (decode) damage = damageFindings(*hosted, host.log());
            }
            hosted->close(&host.log());
        }
        editor.opened = !refused;
    }
    inspect::Diagnosis diagnosis = inspect::diagnose(walk, editor);
    if (!damage.empty()) {
        diagnosis.findings.insert(diagnosis.findings.end(), damage.begin(), damage.end());
        // Stable, so that at equal offsets the findings of diagnose stay ahead of those from
        // decoding. Without damage the order diagnose chose is left untouched.
        std::stable_sort(diagnosis.findings.begin(), diagnosis.findings.end(),
                         [](const inspect::Finding& a, const inspect::Finding& b) {
                             return a.offset < b.offset;
                         });
    }
    // Damage is gathered only when nothing was refused, so at most one of these two insertions
    // runs. The refusal goes in front, ahead of whatever the walk found.
    if (refused) {
        diagnosis.findings.insert(diagnosis.findings.begin(),
                                  {0,
                                   inspect::Level::Error,
                                   "not-opened",
                                   "the plug-in did not open the file: " + *refused,
                                   {},
                                   {}});
    }
    return diagnosis;
}

}  // namespace corvalin
