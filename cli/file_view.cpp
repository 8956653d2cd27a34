/*
 * Asks the plug-in's tables about one open file, keeps the answers in a FileView, and renders that
 * record as JSON or as a listing. describeStreams drives the asking: it takes the report if
 * wanted, then fills the video and audio parts, putting a question to the stream for each video
 * sample and each MP3 frame. Every question goes through the caller's ProtocolLog, so breaches
 * gather there while the view is being filled. toJson and toText work from the finished record
 * alone and never call the plug-in; the path and error they may show have to be set by the caller.
 */
#include "file_view.h"

#include <cstdio>

#include "base/byte_order.h"
#include "cli/platform/report_capture.h"
#include "cli/sample_reader.h"
#include "host/windows_formats.h"

namespace corvalin {

namespace {

// What both views hold: the format, the rate and the sample count.
template <typename View>
void describeStream(Xsts& stream, const char* name, ProtocolLog& log, View& view) {
    view.format = formatOf(stream, name, &log);
    // Zeroed first, so that a field getStreamInfo leaves alone reads as 0 and not as stack
    // garbage.
    StreamDescription description{};
    stream.getStreamInfo(description);
    view.rateNumerator = description.rateNumerator;
    view.rateDenominator = description.rateDenominator;
    view.sampleCount = description.sampleCount;
}

VideoView describeVideo(Xvds& video, Xsts& stream, ProtocolLog& log) {
    VideoView view;
    describeStream(stream, "video", log, view);
    VideoDescription info{};
    video.getVideoInfo(info);
    view.width = info.pictureWidth;
    view.height = info.pictureHeight;

    // The count is signed and comes from the plug-in. A negative one would turn into an enormous
    // size_t, so it is raised to 0 here, and the loop below then runs no times.
    view.frames.reserve(size_t(std::max<int64_t>(view.sampleCount, 0)));
    SampleReader reads(stream, "video", &log);
    for (int64_t sample = 0; sample < view.sampleCount; ++sample) {
        SampleDescription sampleInfo{};
        video.getSampleInfo(sample, sampleInfo);
        VideoFrameView frame;
        frame.typeChar = sampleInfo.typeChar;
        frame.frameType = sampleInfo.frameType;
        frame.bytePosition = sampleInfo.bytePosition;
        frame.isKey = video.isKey(sample);
        SampleCounts counts;
        // A row is added whatever ask answers, so that frames[i] stays the entry of sample i;
        // toText numbers its rows by that position.
        reads.ask(sample, 1, counts);
        frame.size = counts.bytes;
        view.frames.push_back(frame);
    }
    return view;
}

AudioView describeAudio(Xsts& stream, Xst2* stream2, ProtocolLog& log) {
    AudioView view;
    describeStream(stream, "audio", log, view);

    // The word is "left alone" when two different starting values both survive.
    if (stream2) {
        StreamDescriptionV2 first{};
        StreamDescriptionV2 second{};
        first.streamFlags = 0xA5A5A5A5;
        second.streamFlags = 0x5A5A5A5A;
        stream2->getStreamInfoV2(first);
        stream2->getStreamInfoV2(second);
        // Two probes are needed because one starting value could also be the real answer. If the
        // plug-in stores 0xA5A5A5A5, first looks untouched, but second no longer holds 0x5A5A5A5A
        // and its value is taken.
        if (first.streamFlags != 0xA5A5A5A5 || second.streamFlags != 0x5A5A5A5A)
            view.streamFlags =
                first.streamFlags != 0xA5A5A5A5 ? first.streamFlags : second.streamFlags;
    }

    // Needs view.format, which describeStream has filled by now. Other formats get no frame
    // lengths, and toJson writes null for them, while an MP3 stream without samples gives an empty
    // array.
    view.isMp3 = waveFormatTag(view.format) == format_constants::WaveFormatMpegLayer3;
    if (view.isMp3) {
        view.frameLengths.reserve(size_t(std::max<int64_t>(view.sampleCount, 0)));
        SampleReader reads(stream, "audio", &log);
        for (int64_t sample = 0; sample < view.sampleCount; ++sample) {
            SampleCounts counts;
            reads.ask(sample, 1, counts);
            view.frameLengths.push_back(counts.bytes);
        }
    }
    return view;
}

// The result is cut at 255 characters, so text of open length is joined with + instead of being
// passed through here. The values go to a C variadic function: a std::string has to be handed over
// as c_str().
std::string printed(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string rateText(uint32_t numerator, uint32_t denominator) {
    std::string text = printed("rate %u/%u", numerator, denominator);
    // Leaves before the division below. With 30000 and 1001 the text becomes "rate 30000/1001
    // (29.9700 per second)".
    if (denominator == 0) return text + " (no rate)";
    return text + printed(" (%.4f per second)", double(numerator) / double(denominator));
}

std::string videoCodecName(const std::vector<uint8_t>& format) {
    const uint32_t compression = readLittle32At(format, offsetof(BITMAPINFOHEADER, biCompression));
    std::string name;
    // The lowest byte is the first character: 0x31564C46 gives "FLV1". A single byte outside
    // printable ASCII discards the whole name in favour of the number, so 0 gives "compression
    // 0x00000000". Bytes from 0x80 up are caught whether char is signed (below 0x20) or unsigned
    // (above 0x7E).
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((compression >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return printed("compression 0x%08x", compression);
        name += c;
    }
    return name;
}

std::string audioCodecText(const std::vector<uint8_t>& format) {
    const uint16_t tag = waveFormatTag(format);
    const unsigned channels = readLittle16At(format, offsetof(WAVEFORMATEX, nChannels));
    const unsigned rate = readLittle32At(format, offsetof(WAVEFORMATEX, nSamplesPerSec));
    const unsigned bits = readLittle16At(format, offsetof(WAVEFORMATEX, wBitsPerSample));
    // Only PCM shows its bit depth, as in "PCM 16-bit 44100 Hz 2 channels"; an unknown tag is
    // shown as a number so that the line still identifies it.
    std::string codec = tag == format_constants::WaveFormatPcm ? printed("PCM %u-bit", bits)
                        : tag == format_constants::WaveFormatMpegLayer3
                            ? std::string("MP3")
                            : printed("format 0x%04x", tag);
    return codec + printed(" %u Hz %u channel%s", rate, channels, channels == 1 ? "" : "s");
}

}  // namespace

uint16_t waveFormatTag(const std::vector<uint8_t>& format) { return readLittle16At(format, 0); }

std::string lowercaseHex(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

void describeStreams(HostedFile& file, bool takeReport, ProtocolLog& log, FileView& view) {
    // Without takeReport, showInfo is not called at all; runExtract asks for the streams this way.
    if (takeReport)
        view.report = platform::captureReport([&file] { file.file().showInfo(nullptr); });
    // Both are required: the video source gives the picture size and the frame details, the stream
    // gives the format, rate and sizes. If either is missing the view's optional is not set.
    if (file.video() && file.videoStream())
        view.video = describeVideo(*file.video(), *file.videoStream(), log);
    if (file.audio() && file.audioStream())
        view.audio = describeAudio(*file.audioStream(), file.audioStream2(), log);
}

nlohmann::ordered_json toJson(const FileView& view) {
    using json = nlohmann::ordered_json;
    // The ordered type keeps keys in the order they are assigned, so moving these statements
    // changes the output. Absent parts are written as null, which keeps the same top-level keys in
    // every object.
    json out;
    out["path"] = view.path;
    out["error"] = view.error ? json(*view.error) : json(nullptr);
    out["report"] = view.report ? json(*view.report) : json(nullptr);

    out["video"] = nullptr;
    if (view.video) {
        const VideoView& video = *view.video;
        json frames = json::array();
        for (const VideoFrameView& frame : video.frames)
            frames.push_back({std::string(1, frame.typeChar), frame.bytePosition, frame.size});
        out["video"] = {{"formatHex", lowercaseHex(video.format)},
                        {"rate", {video.rateNumerator, video.rateDenominator}},
                        {"sampleCount", video.sampleCount},
                        {"width", video.width},
                        {"height", video.height},
                        {"frames", std::move(frames)}};
    }

    out["audio"] = nullptr;
    if (view.audio) {
        const AudioView& audio = *view.audio;
        out["audio"] = {
            {"formatHex", lowercaseHex(audio.format)},
            {"rate", {audio.rateNumerator, audio.rateDenominator}},
            {"sampleCount", audio.sampleCount},
            {"streamFlags", audio.streamFlags ? json(*audio.streamFlags) : json(nullptr)},
            {"frames", audio.isMp3 ? json(audio.frameLengths) : json(nullptr)}};
    }
    return out;
}

std::string toText(const FileView& view) {
    std::string text;
    if (view.video) {
        const VideoView& video = *view.video;
        text += printed("video: %s %dx%d, ", videoCodecName(video.format).c_str(), video.width,
                        video.height) +
                rateText(video.rateNumerator, video.rateDenominator) +
                printed(", %lld samples, format %zu bytes\n", (long long)video.sampleCount,
                        video.format.size());
    } else {
        text += "video: none\n";
    }
    if (view.audio) {
        const AudioView& audio = *view.audio;
        text += "audio: " + audioCodecText(audio.format) + ", " +
                rateText(audio.rateNumerator, audio.rateDenominator) +
                printed(", %lld samples, format %zu bytes\n", (long long)audio.sampleCount,
                        audio.format.size());
    } else {
        text += "audio: none\n";
    }
    if (view.video) {
        // The widths of this heading match the row format below (8, 5, 13 and 9 characters with
        // their leading spaces), so the two must be changed together.
        text += "  sample type     position     size\n";
        int64_t sample = 0;
        for (const VideoFrameView& frame : view.video->frames)
            text += printed("%8lld    %c %12lld %8u\n", (long long)sample++, frame.typeChar,
                            (long long)frame.bytePosition, frame.size);
    }
    return text;
}

}  // namespace corvalin
