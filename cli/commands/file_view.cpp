/*
 * Turns one opened file into a FileView and renders that record as JSON or as a listing.
 * describeStreams fills the report and the stream parts: describeVideo and describeAudio share
 * describeStream for format, rate and sample count, then ask for sizes sample by sample through a
 * SampleReader, which gets the protocol log. The renderers read only the finished record and make
 * no call to the plug-in. For JSON, a ViewTexts must be built from the same view first, because
 * writeJsonMembers takes its escaped strings from there; writeText needs no such preparation.
 */
#include "file_view.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_order.h"
#include "cli/host/sample_reader.h"
#include "cli/platform/report_capture.h"
#include "host/windows_formats.h"

namespace corvalin {

namespace {

// What both views hold: the format, the rate and the sample count.
template <typename View>
void describeStream(Xsts& stream, const char* name, ProtocolLog& log, View& view) {
    view.format = formatOf(stream, name, &log);
    StreamDescription description{};
    stream.getStreamInfo(description);
    view.rateNumerator = description.rateNumerator;
    view.rateDenominator = description.rateDenominator;
    view.sampleCount = description.sampleCount;
}

// Makes one pass over the samples, asking each for its description, its key flag and its size. A
// sample count of zero or less leaves frames empty, while format, rate and dimensions are still
// filled.
VideoView describeVideo(Xvds& video, Xsts& stream, ProtocolLog& log) {
    VideoView view;
    describeStream(stream, "video", log, view);
    VideoDescription info{};
    video.getVideoInfo(info);
    view.width = info.pictureWidth;
    view.height = info.pictureHeight;

    SampleReader reads(stream, "video", &log);
    for (int64_t sample = 0; sample < view.sampleCount; ++sample) {
        // Declared inside the loop, so that each sample starts from zeros and nothing of the
        // sample before can show through.
        SampleDescription sampleInfo{};
        video.getSampleInfo(sample, sampleInfo);
        VideoFrameView frame;
        frame.typeChar = sampleInfo.typeChar;
        frame.frameType = sampleInfo.frameType;
        frame.bytePosition = sampleInfo.bytePosition;
        frame.isKey = video.isKey(sample);
        SampleCounts counts;
        reads.ask(sample, 1, counts);
        frame.size = counts.bytes;
        // Runs merge only when all fields match, byte position included. Empty frames that share
        // position -1 and size 0 collapse into one entry, while frames at different positions stay
        // apart.
        view.frames.add(frame);
    }
    return view;
}

AudioView describeAudio(Xsts& stream, Xst2* stream2, ProtocolLog& log) {
    AudioView view;
    describeStream(stream, "audio", log, view);

    // The word is "left alone" when two different starting values both survive.
    if (stream2) {
        // The probe needs two calls, since a single starting value could also be the very word the
        // plug-in stores.
        StreamDescriptionV2 first{};
        StreamDescriptionV2 second{};
        first.streamFlags = 0xA5A5A5A5;
        second.streamFlags = 0x5A5A5A5A;
        stream2->getStreamInfoV2(first);
        stream2->getStreamInfoV2(second);
        // If the plug-in stores 0xA5A5A5A5, first looks untouched but second has changed from
        // 0x5A5A5A5A, so second supplies the word. When both survive, streamFlags stays empty and
        // the JSON says null.
        if (first.streamFlags != 0xA5A5A5A5 || second.streamFlags != 0x5A5A5A5A)
            view.streamFlags =
                first.streamFlags != 0xA5A5A5A5 ? first.streamFlags : second.streamFlags;
    }

    view.isMp3 = waveFormatTag(view.format) == format_constants::WaveFormatMpegLayer3;
    // Only MP3 is asked sample by sample. For other formats frameLengths stays empty, and isMp3 is
    // what lets the JSON tell that null from an MP3 stream without frames.
    if (view.isMp3) {
        SampleReader reads(stream, "audio", &log);
        for (int64_t sample = 0; sample < view.sampleCount; ++sample) {
            SampleCounts counts;
            reads.ask(sample, 1, counts);
            view.frameLengths.add(counts.bytes);
        }
    }
    return view;
}

// Formats into a fixed buffer, so a result longer than 255 characters is cut. The values go
// through C varargs: a std::string must be passed as c_str().
std::string printed(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string rateText(uint32_t numerator, uint32_t denominator) {
    std::string text = printed("rate %u/%u", numerator, denominator);
    // Returns before the division below, which has no meaning for a zero denominator. 30000/1001
    // goes on and gives "rate 30000/1001 (29.9700 per second)".
    if (denominator == 0) return text + " (no rate)";
    return text + printed(" (%.4f per second)", double(numerator) / double(denominator));
}

std::string videoCodecName(const std::vector<uint8_t>& format) {
    const uint32_t compression = readLittle32At(format, offsetof(BITMAPINFOHEADER, biCompression));
    std::string name;
    // The lowest byte is the first letter: 0x31564C46 reads as FLV1.
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((compression >> shift) & 0xFF);
        // One unprintable byte turns the whole name into hex. Bytes from 0x80 up fail whether char
        // is signed (below 0x20) or unsigned (above 0x7E).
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

// A stream is described only when both of its pointers are there; otherwise its optional stays as
// the caller left it. The path and the error are not touched here.
void describeStreams(HostedFile& file, bool takeReport, ProtocolLog& log, FileView& view) {
    if (takeReport)
        view.report = platform::captureReport([&file] { file.file().showInfo(nullptr); });
    if (file.video() && file.videoStream())
        view.video = describeVideo(*file.video(), *file.videoStream(), log);
    if (file.audio() && file.audioStream())
        view.audio = describeAudio(*file.audioStream(), file.audioStream2(), log);
}

// An absent error or report becomes the bare word null, since these texts are written raw. The
// format texts of an absent stream are empty, but writeJsonMembers uses them only when that stream
// exists.
ViewTexts::ViewTexts(const FileView& view)
    : path(jsonString(view.path)),
      error(view.error ? jsonString(view.error->text()) : "null"),
      report(view.report ? jsonString(*view.report) : "null"),
      videoFormat(view.video ? jsonString(lowercaseHex(view.video->format)) : ""),
      audioFormat(view.audio ? jsonString(lowercaseHex(view.audio->format)) : "") {
    // All 256 values get a text, so whatever typeChar the plug-in gives has an entry.
    for (size_t c = 0; c < typeChars.size(); ++c)
        typeChars[c] = jsonString(std::string(1, char(c)));
}

void writeJsonMembers(JsonWriter<StandardOutput>& json, const FileView& view,
                      const ViewTexts& texts) {
    json.key("path").raw(texts.path);
    json.key("error").raw(texts.error);
    json.key("report").raw(texts.report);

    json.key("video");
    if (view.video) {
        const VideoView& video = *view.video;
        json.beginObject();
        json.key("formatHex").raw(texts.videoFormat);
        json.key("rate").beginArray().number(video.rateNumerator).number(video.rateDenominator);
        json.endArray();
        json.key("sampleCount").number(video.sampleCount);
        json.key("width").number(video.width);
        json.key("height").number(video.height);
        json.key("frames").beginArray();
        video.frames.forEach([&](const VideoFrameView& frame) {
            // The cast keeps a negative char from indexing before the array: -1 becomes 255.
            json.beginArray().raw(texts.typeChars[uint8_t(frame.typeChar)]);
            json.number(frame.bytePosition).number(frame.size).endArray();
        });
        json.endArray().endObject();
    } else {
        json.null();
    }

    json.key("audio");
    if (view.audio) {
        const AudioView& audio = *view.audio;
        json.beginObject();
        json.key("formatHex").raw(texts.audioFormat);
        json.key("rate").beginArray().number(audio.rateNumerator).number(audio.rateDenominator);
        json.endArray();
        json.key("sampleCount").number(audio.sampleCount);
        json.key("streamFlags");
        if (audio.streamFlags)
            json.number(*audio.streamFlags);
        else
            json.null();
        json.key("frames");
        if (audio.isMp3) {
            json.beginArray();
            audio.frameLengths.forEach([&json](uint32_t length) { json.number(length); });
            json.endArray();
        } else {
            json.null();
        }
        json.endObject();
    } else {
        json.null();
    }
}

void writeText(StandardOutput& out, const FileView& view) {
    std::string head;
    if (view.video) {
        const VideoView& video = *view.video;
        head += printed("video: %s %dx%d, ", videoCodecName(video.format).c_str(), video.width,
                        video.height) +
                rateText(video.rateNumerator, video.rateDenominator) +
                printed(", %lld samples, format %zu bytes\n", (long long)video.sampleCount,
                        video.format.size());
    } else {
        head += "video: none\n";
    }
    if (view.audio) {
        const AudioView& audio = *view.audio;
        head += "audio: " + audioCodecText(audio.format) + ", " +
                rateText(audio.rateNumerator, audio.rateDenominator) +
                printed(", %lld samples, format %zu bytes\n", (long long)audio.sampleCount,
                        audio.format.size());
    } else {
        head += "audio: none\n";
    }
    if (view.video) head += "  sample type     position     size\n";
    out.append(head);
    if (!view.video) return;
    // Counted here because the runs hold no sample numbers; forEach unrolls them in order, so the
    // count matches the index.
    int64_t sample = 0;
    view.video->frames.forEach([&](const VideoFrameView& frame) {
        char row[64];
        const int length = std::snprintf(row, sizeof row, "%8lld    %c %12lld %8u\n",
                                         (long long)sample++, frame.typeChar,
                                         (long long)frame.bytePosition, frame.size);
        // snprintf returns the length it wanted, or a negative number on failure. The clamp keeps
        // the view inside the 63 characters the buffer can hold.
        out.append(std::string_view(row, size_t(std::clamp(length, 0, int(sizeof row) - 1))));
    });
}

}  // namespace corvalin
