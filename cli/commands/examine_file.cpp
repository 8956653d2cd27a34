/*
 * Sets doctor's own walk over an FLV file beside what the plug-in serves of it, and words the
 * difference as findings, reasons or losses. The walk comes from reading the file directly; the
 * other side, an EditorView, is gathered by asking the opened plug-in file for its formats, counts
 * and sample sizes. inspect::diagnose joins the two, and the functions here pick from its
 * findings. examineFile opens the file through the plug-in itself and must take the view before it
 * closes it. The functions that explain a refusal or list losses get only a path, so they walk the
 * file anew, with an empty view or the caller's.
 */
#include "examine_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_order.h"
#include "cli/commands/doctor_decode.h"
#include "cli/host/sample_reader.h"
#include "cli/platform/files.h"
#include "host/windows_formats.h"
#include "inspect/byte_source.h"
#include "inspect/finding_ids.h"
#include "inspect/finding_text.h"

namespace corvalin {

namespace {

// The most samples doctor asks a source about; a stream that claims more is
// looked at up to here.
constexpr int64_t MostSamplesAsked = int64_t(1) << 30;

// Asks one size question for each sample up to the limit, so the cost grows with the length of the
// stream.
inspect::ServedVideo servedVideo(Xvds& video, Xsts& stream) {
    inspect::ServedVideo served;
    const std::vector<uint8_t> format = formatOf(stream);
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
    // A negative count becomes 0, so the conversion to size_t below cannot wrap to a huge size. A
    // count of 2^31 is cut to 2^30 questions, while served.samples keeps the number the stream
    // claimed.
    const int64_t asked = std::clamp<int64_t>(description.sampleCount, 0, MostSamplesAsked);
    served.emptySamples.resize(size_t(asked));
    // Only the sizes are asked, and a question answered false is not named
    // here: naming the plug-in's wrong answers is check's job.
    SampleReader reads(stream, "video", nullptr);
    // Samples are asked one at a time because a question about several would give only their sum,
    // which hides an empty one among them.
    for (int64_t sample = 0; sample < asked; ++sample) {
        SampleCounts counts;
        reads.ask(sample, 1, counts);
        served.emptySamples[size_t(sample)] = counts.bytes == 0;
    }
    // Counts only the unbroken run of empty samples at the start that are key and have byte
    // position -1. If samples 0 to 2 are such and sample 3 holds data, the result is 3; an empty
    // sample after that stays marked in emptySamples but is no lead-in.
    for (int64_t sample = 0; sample < asked && served.emptySamples[size_t(sample)]; ++sample) {
        SampleDescription description{};
        video.getSampleInfo(sample, description);
        if (!video.isKey(sample) || description.bytePosition != -1) break;
        ++served.leadInFrames;
    }
    return served;
}

// Needs only the format and the stream's description; unlike servedVideo it asks about no samples.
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

// Stands in for a diagnosis where there is no walk to diagnose: both streams get the same text,
// and the one error sits at offset 0.
inspect::Diagnosis nothingRead(const std::string& why) {
    inspect::Diagnosis diagnosis;
    diagnosis.video.text = "none — the file cannot be read";
    diagnosis.audio.text = diagnosis.video.text;
    diagnosis.findings.push_back({0, inspect::Level::Error, inspect::ids::CannotOpen, why, {}, {}});
    return diagnosis;
}

// "H.264 (codec 7)", "AAC (sound format 10)": the codec as doctor names it.
std::string codecText(const std::string& codec, int id, const char* idName) {
    // A negative id means there is no number to show, so the name stands alone; 0 is a real id and
    // is shown.
    return id >= 0 ? codec + " (" + idName + " " + std::to_string(id) + ")" : codec;
}

bool hasFinding(const inspect::Diagnosis& diagnosis, const char* id) {
    return std::any_of(diagnosis.findings.begin(), diagnosis.findings.end(),
                       [id](const inspect::Finding& finding) { return finding.id == id; });
}

// doctor's walk over the file at path; nothing when it cannot be opened.
std::optional<inspect::FileWalk> walkOf(const std::string& path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return std::nullopt;
    inspect::FileSource source(file);
    inspect::FileWalk walk = inspect::walkFlv(source);
    // The walk is used after the file is closed; nothing of the source is needed once walkFlv has
    // returned.
    std::fclose(file);
    return walk;
}

// "its video is H.264 (codec 7)", "its audio is AAC (sound format 10)", or
// both, for the streams the diagnosis finds the plug-in does not serve; for
// sound it decodes, why its decoder does not start on the file's.
std::string refusedText(const inspect::FileWalk& walk, const inspect::Diagnosis& diagnosis,
                        bool video, bool audio) {
    const std::string videoCodec =
        codecText(diagnosis.video.codec, diagnosis.video.codecId, "codec");
    const std::string audioCodec =
        codecText(diagnosis.audio.codec, diagnosis.audio.soundFormat, "sound format");
    // At least one of video and audio must be true: with both false this would name the audio as
    // refused. The callers either check that first or pass exactly one.
    const std::string text = video && audio
                                 ? "its video is " + videoCodec + " and its audio " + audioCodec
                             : video ? "its video is " + videoCodec
                                     : "its audio is " + audioCodec;
    // A reason from soundRefusal takes the place of the general ending. It is asked for only when
    // the sound is among the refused streams.
    const std::string refusal = audio ? inspect::soundRefusal(walk) : "";
    return text + (refusal.empty() ? ", which the plug-in does not serve" : ", " + refusal);
}

// A loss as a batch counts the files alike: the finding without what
// differs from file to file.
struct LossKind {
    const char* id;
    const char* kind;
};
// An id that is missing here still counts: lossKind then builds a kind from the finding's level
// and id, without its message, which may differ from file to file.
constexpr LossKind LossKinds[] = {
    {inspect::ids::Truncated, "the file is cut short"},
    {inspect::ids::Mp3BytesLost, "MP3 bytes in no whole frame, whose sound the editor never gets"},
    {inspect::ids::PcmByteOrder,
     "16-bit PCM stored big-endian, which the editor plays as loud noise"},
    {inspect::ids::CodecChange, "the codec changes inside a stream"},
    {inspect::ids::ReadError, "the file could not be read to its end"},
    {inspect::ids::DataOffset, "the header's data offset leads past tags"},
    {inspect::ids::UnknownTag, "encrypted tags"},
    {inspect::ids::VideoNotDecodable, "video without a four-character code"},
};

std::string lossKind(const inspect::Finding& finding) {
    for (const LossKind& loss : LossKinds)
        if (finding.id == loss.id) return loss.kind;
    return std::string("doctor's ") + inspect::levelName(finding.level) + " " + finding.id;
}

}  // namespace

// A stream is recorded only when both its source and its stream exist; otherwise its part of the
// view stays empty. The opened flag is not touched here; examineFile sets it. Call this before the
// hosted file is closed.
inspect::EditorView editorViewOf(HostedFile& hosted) {
    inspect::EditorView editor;
    if (hosted.video() && hosted.videoStream())
        editor.video = servedVideo(*hosted.video(), *hosted.videoStream());
    if (hosted.audio() && hosted.audioStream()) editor.audio = servedAudio(*hosted.audioStream());
    return editor;
}

// The causes are tried in a fixed order: refused codecs, then the first error, then a file without
// tags. If none fits, the result is empty and the caller needs words of its own.
std::optional<std::string> whyNothingIsServed(const std::string& path) {
    const std::optional<inspect::FileWalk> walk = walkOf(path);
    if (!walk) return std::nullopt;
    // Opened, and serving nothing: what the caller saw.
    const inspect::Diagnosis diagnosis = inspect::diagnose(*walk, inspect::EditorView{});
    const bool videoRefused = hasFinding(diagnosis, inspect::ids::VideoCodecUnsupported);
    const bool audioRefused = hasFinding(diagnosis, inspect::ids::AudioCodecUnsupported);
    if (videoRefused || audioRefused) {
        std::string text = refusedText(*walk, diagnosis, videoRefused, audioRefused);
        // Adds the stream that is absent to the one refused, as in "its video is H.264 (codec 7),
        // which the plug-in does not serve, and it has no audio".
        if (walk->video.tags == 0) text += ", and it has no video";
        if (walk->audio.tags == 0) text += ", and it has no audio";
        return text;
    }
    // No tag of either stream reached the editor: the first error says why,
    // a file cut inside its header or a data offset that leads past the tags.
    for (const inspect::Finding& finding : diagnosis.findings)
        if (finding.level == inspect::Level::Error) return finding.message;
    if (walk->video.tags == 0 && walk->audio.tags == 0) return "it holds no video or audio tags";
    return std::nullopt;
}

std::optional<std::string> whyStreamIsNotServed(const std::string& path, bool video) {
    const std::optional<inspect::FileWalk> walk = walkOf(path);
    if (!walk) return std::nullopt;
    // Asked before the diagnosis, so that a stream with no tags is called absent and not refused.
    if ((video ? walk->video.tags : walk->audio.tags) == 0)
        return video ? "the file has no video" : "the file has no audio";
    // The view is empty even if the plug-in serves the other stream, so only the finding about the
    // stream asked for is looked at.
    const inspect::Diagnosis diagnosis = inspect::diagnose(*walk, inspect::EditorView{});
    if (hasFinding(diagnosis, video ? inspect::ids::VideoCodecUnsupported
                                    : inspect::ids::AudioCodecUnsupported))
        return refusedText(*walk, diagnosis, video, !video);
    return std::nullopt;
}

std::vector<Loss> lossesOf(const inspect::EditorView& editor, const std::string& path) {
    const std::optional<inspect::FileWalk> walk = walkOf(path);
    if (!walk) return {};
    const inspect::Diagnosis diagnosis = inspect::diagnose(*walk, editor);
    std::vector<Loss> losses;
    // The streams first: what the AVI file holds at all.
    for (const bool video : {true, false}) {
        if (!hasFinding(diagnosis, video ? inspect::ids::VideoCodecUnsupported
                                         : inspect::ids::AudioCodecUnsupported))
            continue;
        // The prefix names what is left. With the video served and the sound refused, the text
        // starts with "video only: "; with both refused there is no prefix, and the two streams
        // become two losses.
        const bool otherServed = video ? diagnosis.audio.served : diagnosis.video.served;
        const std::string text =
            (otherServed ? (video ? "audio only: " : "video only: ") : std::string()) +
            refusedText(*walk, diagnosis, video, !video);
        // The same words serve as text and kind, so files count alike when the codec, the reason
        // and the prefix agree.
        losses.push_back({text, text, true});
    }
    for (const inspect::Finding& finding : diagnosis.findings) {
        // These two are in the list already, worded by stream; taking them again would count one
        // loss twice.
        if (finding.id == inspect::ids::VideoCodecUnsupported ||
            finding.id == inspect::ids::AudioCodecUnsupported)
            continue;
        // The byte order finding is taken whatever its level, since the editor gets that data but
        // plays it as noise.
        if (finding.level == inspect::Level::Error || finding.id == inspect::ids::PcmByteOrder)
            losses.push_back({finding.message, lossKind(finding)});
    }
    return losses;
}

inspect::Diagnosis examineFile(PluginHost& host, const std::string& path, bool decode) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return nothingRead("cannot open the file: " + std::string(std::strerror(errno)));
    inspect::FileWalk walk;
    {
        inspect::FileSource source(file);
        walk = inspect::walkFlv(source);
        // Closed before the plug-in opens the same path below, so this handle is not held beside
        // the plug-in's.
        std::fclose(file);
    }

    inspect::EditorView editor;
    std::optional<std::string> refused;
    std::vector<inspect::Finding> damage;
    // Without the signature the plug-in is not asked: refused stays empty, so no NotOpened finding
    // is added, and editor.opened keeps its default.
    if (walk.signature) {
        // Chosen by the registered signature and opened as the editor does.
        std::string error;
        if (std::optional<std::string> refusal = host.refusal(path)) {
            refused = path + ": " + *refusal;
        } else if (std::unique_ptr<HostedFile> hosted = host.open(path, error); !hosted->exists()) {
            refused = "it made no input file";
        } else {
            // An input file may exist and still have reported an error. It then counts as refused
            // and nothing is taken from it, but it is closed below like one that opened well.
            if (!error.empty()) {
                refused = error;
            } else {
                // The view and the decoders' findings both come from the open file, so they must
                // be complete before the close below.
                editor = editorViewOf(*hosted);
                if (decode) damage = damageFindings(*hosted, host.log());
            }
            hosted->close(&host.log());
        }
        editor.opened = !refused;
    }
    inspect::Diagnosis diagnosis = inspect::diagnose(walk, editor);
    if (!damage.empty()) {
        diagnosis.findings.insert(diagnosis.findings.end(), damage.begin(), damage.end());
        // The sort is stable and the damage was appended, so at equal offsets the diagnosis's own
        // findings stay first. Findings at 13 and 900 with damage at 400 and 900 give 13, 400, 900
        // and then the damage at 900.
        std::stable_sort(diagnosis.findings.begin(), diagnosis.findings.end(),
                         [](const inspect::Finding& a, const inspect::Finding& b) {
                             return a.offset < b.offset;
                         });
    }
    // Put in front after any sorting, so the refusal comes before other findings at offset 0.
    // Damage is gathered only when nothing was refused, so the two additions never meet in one
    // diagnosis.
    if (refused) {
        diagnosis.findings.insert(diagnosis.findings.begin(),
                                  {0,
                                   inspect::Level::Error,
                                   inspect::ids::NotOpened,
                                   "the plug-in did not open the file: " + *refused,
                                   {},
                                   {}});
    }
    return diagnosis;
}

}  // namespace corvalin
