// onMetaData against what the tags hold.
#include <algorithm>
#include <cmath>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

void Diagnoser::metadata() {
    if (!walk_.metadata) {
        if (walk_.video.tags || walk_.audio.tags)
            add(0, Level::Info, ids::MetadataMissing,
                "the file has no onMetaData tag; players use it for the duration and for "
                "seeking, the editor does not need it");
        return;
    }
    const Metadata& meta = *walk_.metadata;
    if (!meta.complete)
        add(meta.offset, Level::Warning, ids::MetadataDamaged,
            "onMetaData cannot be read to its end (" + meta.problem +
                "); only what comes before is checked");
    if (meta.value.type != Amf0Type::EcmaArray && meta.value.type != Amf0Type::Object &&
        meta.complete) {
        add(meta.offset, Level::Warning, ids::MetadataDamaged,
            "onMetaData holds no list of properties");
        return;
    }
    // Streaming servers (nginx-rtmp among them) send onMetaData as an
    // object, and stream dumpers write it down as they get it.
    if (meta.value.type == Amf0Type::Object)
        add(meta.offset, Level::Info, ids::MetadataObject,
            "onMetaData is an AMF0 object, not the ECMA array that FLV files hold it in; players "
            "and ffmpeg read it all the same, strict checkers such as flvmeta call it an error, "
            "and the editor does not need it");
    auto mismatch = [&](const char* name, double stated, double measured, const std::string& text,
                        Level level = Level::Warning) {
        Finding& finding = add(meta.offset, level, ids::MetadataMismatch, text);
        finding.numbers = {{"metadata", stated}, {"file", measured}};
        finding.property = name;
    };
    const double seconds = measuredSeconds();
    // Live writers (stream dumpers, ffmpeg into a pipe) cannot go back to
    // write the duration and leave 0, as they leave the file size 0.
    if (const Amf0Value* d = metaNumber("duration"); d && d->number != 0 && seconds > 0 && !cut_) {
        const double tolerance = std::max(0.5, seconds * 0.05);
        if (std::fabs(d->number - seconds) > tolerance)
            mismatch("duration", d->number, seconds,
                     printed("onMetaData says the duration is %.3f s, the tags span %.3f s",
                             d->number, seconds));
    }
    // Only the editor's rate is certain: codecs it does not serve may
    // have configuration tags among their frames. Video whose last tag
    // has the first one's timestamp spans no time and has no rate: the
    // plug-in serves a stand-in of 1 fps.
    const bool timed = walk_.video.lastTimestamp != walk_.video.firstTimestamp;
    const double fps = out_.video.served && timed ? out_.video.framesPerSecond : 0;
    if (const Amf0Value* r = metaNumber("framerate");
        r && r->number > 0 && fps > 0 && std::fabs(r->number / fps - 1) > 0.05)
        mismatch("framerate", r->number, fps,
                 printed("onMetaData says the frame rate is %s fps, the %s %s fps",
                         shortNumber(r->number).c_str(),
                         out_.video.served ? "editor plays" : "timestamps give",
                         shortNumber(fps).c_str()));
    if (out_.video.served && out_.video.width > 0 && out_.video.height > 0) {
        const Amf0Value* w = metaNumber("width");
        const Amf0Value* h = metaNumber("height");
        // VP6 that asks to be cut: writers give the size shown or the coded
        // size, and the size-adjustment byte explains the difference.
        const std::optional<PictureSize> coded = vp6CodedSize();
        const auto differs = [&](const Amf0Value* stated, int32_t served, int32_t codedSide) {
            return stated && std::lround(stated->number) != served &&
                   !(coded && std::lround(stated->number) == codedSide);
        };
        const bool widthWrong = differs(w, out_.video.width, coded ? coded->width : 0);
        const bool heightWrong = differs(h, out_.video.height, coded ? coded->height : 0);
        if (widthWrong || heightWrong)
            mismatch(widthWrong ? "width" : "height", widthWrong ? w->number : h->number,
                     widthWrong ? out_.video.width : out_.video.height,
                     printed("onMetaData says the picture is %sx%s, the frames are %dx%d",
                             w ? shortNumber(w->number).c_str() : "?",
                             h ? shortNumber(h->number).c_str() : "?", out_.video.width,
                             out_.video.height));
    }
    if (seconds > 0) {
        dataRate("videodatarate", "video", walk_.video.payloadBytes, seconds, mismatch);
        const double audioSeconds = walk_.mp3.frames && walk_.mp3.sampleRate
                                        ? double(walk_.mp3.samples) / walk_.mp3.sampleRate
                                        : seconds;
        dataRate("audiodatarate", "audio", walk_.audio.payloadBytes, audioSeconds, mismatch);
    }
    if (const Amf0Value* s = metaNumber("filesize");
        s && !cut_ && s->number > 0 && std::llround(s->number) != (long long)walk_.fileSize)
        mismatch("filesize", s->number, double(walk_.fileSize),
                 printed("onMetaData says the file has %.0f bytes, it has %llu", s->number,
                         (unsigned long long)walk_.fileSize));
    if (const Amf0Value* id = metaNumber("videocodecid");
        id && walk_.video.tags && !(walk_.video.firstFlags & 0x80) &&
        id->number != double(f::readVideoFlags(walk_.video.firstFlags).codecId))
        mismatch("videocodecid", id->number, f::readVideoFlags(walk_.video.firstFlags).codecId,
                 printed("onMetaData says the video codec is %s, the tags say %s",
                         shortNumber(id->number).c_str(), out_.video.codec.c_str()));
    if (const Amf0Value* id = metaNumber("audiocodecid");
        id && walk_.audio.tags &&
        id->number != double(f::readAudioFlags(walk_.audio.firstFlags).soundFormat))
        mismatch("audiocodecid", id->number, f::readAudioFlags(walk_.audio.firstFlags).soundFormat,
                 printed("onMetaData says the sound format is %s, the tags say %s",
                         shortNumber(id->number).c_str(), out_.audio.codec.c_str()));
}

// A template because the lambda's closure type has no name that a signature could spell.
template <typename Mismatch>
void Diagnoser::dataRate(const char* name, const char* kind, uint64_t bytes, double seconds,
                         Mismatch& mismatch) {
    const Amf0Value* rate = metaNumber(name);
    if (!rate || rate->number <= 0 || bytes == 0 || seconds <= 0) return;
    // Bytes to kilobits per second: 1250000 bytes in 10 s make 1000 kbit/s, which tolerates a
    // difference of 250. Below 40 kbit/s the fixed 10 kbit/s is the wider limit.
    const double measured = double(bytes) * 8 / 1000 / seconds;
    // Writers put their target rate here (ffmpeg its default 195.3125
    // kbit/s whatever it encodes), and neither players nor the editor go by
    // it: worth knowing, not a warning.
    if (std::fabs(rate->number - measured) > std::max(10.0, measured * 0.25))
        mismatch(name, rate->number, measured,
                 printed("onMetaData says the %s data rate is %s kbit/s, the tags hold %.1f kbit/s",
                         kind, shortNumber(rate->number).c_str(), measured),
                 Level::Info);
}

}  // namespace corvalin::inspect
