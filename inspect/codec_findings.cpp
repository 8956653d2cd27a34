// Codecs: streams the plug-in does not serve, video without a four-character
// code or a picture size, and codec changes inside a stream.
#include <algorithm>
#include <cmath>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

// Compares what the file walk found with the streams the editor is served, video first and then
// sound, and adds a finding for each mismatch. For each kind it looks at a stream that is present
// but not served, then at limits or notes on a served one, and last at codec changes between tags.
// The checks are mostly independent, so one stream can collect several findings.
void Diagnoser::codecs() {
    // Everything below reads a missing editor stream as one the plug-in does not serve. In a file
    // that was not opened, both streams could be missing for reasons that have nothing to do with
    // codecs.
    if (!editor_.opened) return;
    const VideoSummary& v = out_.video;
    if (walk_.video.tags && !editor_.video) {
        // 0xFF means that no codec was decided. The two screen codecs also count as not known
        // here, even when decided, so they get the wording that says the plug-in does not serve
        // them.
        const bool known = walk_.decidedVideoCodec != 0xFF &&
                           walk_.decidedVideoCodec != f::VideoCodecScreen &&
                           walk_.decidedVideoCodec != f::VideoCodecScreen2;
        // A negative codecId means there is no number to show, so the bracketed part is left out;
        // the finding's numbers below still carry the negative value.
        std::string message =
            known ? printed("the plug-in serves no video stream although the file's video is %s",
                            v.codec.c_str())
                  : printed("the file's video is %s%s, which this plug-in does not serve",
                            v.codec.c_str(),
                            v.codecId >= 0 ? printed(" (codec %d)", v.codecId).c_str() : "");
        // This tail follows either wording, so both must read on into a colon.
        message += printed(": the editor gets no video stream (%s, %llu bytes)",
                           plural(walk_.video.tags, "tag", "tags").c_str(),
                           (unsigned long long)walk_.video.payloadBytes);
        add(walk_.video.firstOffset, Level::Error, ids::VideoCodecUnsupported, message).numbers = {
            {"codecId", v.codecId}, {"tags", double(walk_.video.tags)}};
    }
    // Separate from the size checks that follow, so a stream can get this finding and one of
    // those. Those two exclude each other, and the missing size wins: 0x5000 is reported as no
    // size, not as too large. A side of 4096 passes and 4097 does not.
    if (editor_.video && fourccOf(editor_.video->compression).empty())
        add(walk_.video.firstOffset, Level::Error, ids::VideoNotDecodable,
            printed("the plug-in serves the video (%s) without a four-character code, so the "
                    "editor finds no decoder for it",
                    v.codec.c_str()));
    // The size comes from the frames' own headers. The plug-in's decoder
    // takes none without one, nor one larger than it holds, and the editor
    // then refuses the file with the plug-in's message.
    if (editor_.video && (editor_.video->width <= 0 || editor_.video->height <= 0))
        add(walk_.video.firstOffset, Level::Error, ids::PictureSize,
            printed("the plug-in finds no picture size in the %s frames and serves the video "
                    "as %dx%d, for which it has no decoder: the editor refuses the file",
                    v.codec.c_str(), editor_.video->width, editor_.video->height))
            .numbers = {{"width", editor_.video->width}, {"height", editor_.video->height}};
    else if (editor_.video && (editor_.video->width > LargestDecodedSide ||
                               editor_.video->height > LargestDecodedSide))
        add(walk_.video.firstOffset, Level::Error, ids::PictureSize,
            printed("the %s frames state a picture of %dx%d, larger than the plug-in's decoder "
                    "holds (%dx%d): the editor refuses the file; the compressed frames can "
                    "still be copied out (corvalin extract, convert)",
                    v.codec.c_str(), editor_.video->width, editor_.video->height,
                    LargestDecodedSide, LargestDecodedSide))
            .numbers = {{"width", editor_.video->width}, {"height", editor_.video->height}};
    const AudioSummary& a = out_.audio;
    if (walk_.audio.tags && !editor_.audio) {
        // The reason is set between a comma and a colon in the message, so it has to be a clause
        // that reads on from the codec's name. An empty one falls back to the general wording.
        const std::string refusal = soundRefusal(walk_);
        std::string message = printed(
            "the file's sound is %s (sound format %d), %s: the editor gets no audio stream (%s, "
            "%llu bytes)",
            a.codec.c_str(), a.soundFormat,
            refusal.empty() ? "which this plug-in does not serve" : refusal.c_str(),
            plural(walk_.audio.tags, "tag", "tags").c_str(),
            (unsigned long long)walk_.audio.payloadBytes);
        // The Info finding below shares this id. The two never meet in one diagnosis, since this
        // one needs the audio stream to be absent and that one needs it present; the level tells
        // them apart.
        add(walk_.audio.firstOffset, Level::Error, ids::AudioCodecUnsupported, message).numbers = {
            {"soundFormat", a.soundFormat}, {"tags", double(walk_.audio.tags)}};
    }
    // The editor cannot decode these codecs, and no AVI carries them in a
    // form Windows programs decode: the plug-in does.
    if (editor_.audio && decodedSound())
        add(walk_.audio.firstOffset, Level::Info, ids::AudioCodecUnsupported,
            printed("the plug-in decodes %s and serves it as 16-bit PCM", a.codec.c_str()))
            .numbers = {{"soundFormat", a.soundFormat}};

    // A served stream is measured against the codec it is served in,
    // which the first tags need not have; one not served against its
    // first tag.
    const StreamFacts& fileVideo = walk_.video;
    // The count, the changed flags and the reference flags must all be picked by the same test on
    // editor_.video. Mixing the pairs would name a codec that the counted tags were not compared
    // with.
    if (const Occurrence& changes =
            editor_.video ? fileVideo.servedCodecChanges : fileVideo.codecChanges;
        changes.count) {
        const uint8_t codec = f::readVideoFlags(editor_.video ? fileVideo.firstServedChangedFlags
                                                              : fileVideo.firstChangedFlags)
                                  .codecId;
        const uint8_t reference =
            f::readVideoFlags(editor_.video ? fileVideo.decidingFlags : fileVideo.firstFlags)
                .codecId;
        std::string message =
            printed("%s %s (codec %u) where %s %s",
                    plural(changes.count, "video tag is", "video tags are").c_str(),
                    videoCodecName(codec).c_str(), codec,
                    editor_.video ? "the video the editor gets is" : "the first is",
                    videoCodecName(reference).c_str());
        if (editor_.video)
            message += printed(
                "; the plug-in serves them as %s frames, which the editor's "
                "decoder cannot read",
                v.codec.c_str());
        else
            message += "; the editor gets none of them";
        // With a served stream the odd tags reach the editor's decoder, hence an Error. Without
        // one nothing of them is served, and the missing stream already has its own Error above,
        // so a Warning is enough.
        add(changes.firstOffset, editor_.video ? Level::Error : Level::Warning, ids::CodecChange,
            message)
            .numbers = {{"count", double(changes.count)}, {"codecId", codec}};
    }
    const StreamFacts& fileAudio = walk_.audio;
    if (const Occurrence& changes =
            editor_.audio ? fileAudio.servedCodecChanges : fileAudio.codecChanges;
        changes.count) {
        // The whole flags byte is kept, not just the sound format as with video's codec, because
        // the message describes both sides through audioFlagsText. The finding's numbers carry the
        // format alone.
        const uint8_t flags =
            editor_.audio ? fileAudio.firstServedChangedFlags : fileAudio.firstChangedFlags;
        std::string message = printed(
            "%s %s where %s %s", plural(changes.count, "audio tag is", "audio tags are").c_str(),
            audioFlagsText(flags).c_str(),
            editor_.audio ? "the sound the editor gets is" : "the first is",
            audioFlagsText(editor_.audio ? fileAudio.decidingFlags : fileAudio.firstFlags).c_str());
        // The order matters: decoded sound is served as 16-bit PCM too, so it must be tested
        // before the branch for plain PCM. decodedSound() looks only at the walk, not at what the
        // editor got, which is why editor_.audio is tested with it.
        if (editor_.audio && editor_.audio->formatTag == WaveFormatMpegLayer3)
            message +=
                "; the plug-in looks for MP3 frames in them, so any other sound in them is "
                "lost";
        else if (editor_.audio && decodedSound())
            message += "; the plug-in decodes them as the sound the editor gets, so they play "
                       "as noise";
        else if (editor_.audio)
            message +=
                "; the plug-in serves their bytes as PCM samples of that format, so "
                "they play as noise or at the wrong speed";
        else
            message += "; the editor gets none of them";
        add(changes.firstOffset, editor_.audio ? Level::Error : Level::Warning, ids::CodecChange,
            message)
            .numbers = {{"count", double(changes.count)},
                        {"soundFormat", f::readAudioFlags(flags).soundFormat}};
    }
}

}  // namespace corvalin::inspect
