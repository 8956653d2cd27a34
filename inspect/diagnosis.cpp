#include "diagnosis.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "analysis/flv_format.h"

namespace corvalin::inspect {

namespace {

namespace f = corvalin::flv;

constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatMpegLayer3 = 0x55;

std::string printed(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string hex(uint64_t offset) { return printed("0x%llx", (unsigned long long)offset); }

// 25, 29.97, 0.5: up to three decimals, without trailing zeros; tiny values
// with three significant digits.
std::string shortNumber(double value) {
    if (value != 0 && std::fabs(value) < 0.01) return printed("%.3g", value);
    std::string text = printed("%.3f", value);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool point = text.back() == '.';
        text.pop_back();
        if (point) break;
    }
    return text;
}

// 850 ms, 12.3 s, 69 min 10.9 s, 24 h 51 min.
std::string duration(double milliseconds) {
    const double ms = std::fabs(milliseconds);
    if (ms < 1000) return printed("%.0f ms", ms);
    if (ms < 60000) return printed("%.1f s", ms / 1000);
    if (ms < 3600000)
        return printed("%.0f min %.1f s", std::floor(ms / 60000), std::fmod(ms, 60000) / 1000);
    return printed("%.0f h %.0f min", std::floor(ms / 3600000),
                   std::floor(std::fmod(ms, 3600000) / 60000));
}

std::string channelText(unsigned channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return printed("%u channels", channels);
}

std::string plural(uint64_t count, const char* one, const char* many) {
    return printed("%llu %s", (unsigned long long)count, count == 1 ? one : many);
}

std::string fourccText(const uint8_t* b) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (b[i] < 0x20 || b[i] > 0x7E) return "";
        text += char(b[i]);
    }
    return text;
}

std::string fourccOf(uint32_t compression) {
    const uint8_t b[4] = {uint8_t(compression), uint8_t(compression >> 8),
                          uint8_t(compression >> 16), uint8_t(compression >> 24)};
    return compression ? fourccText(b) : "";
}

// Enhanced FLV marks its headers with the top bit of the video flags byte and
// with sound format 9, and names the codec by a FourCC after the flags byte.
std::string fileVideoCodec(const StreamFacts& video, int& codecId) {
    const uint8_t flags = video.firstFlags;
    if (flags & 0x80) {
        codecId = -1;
        const std::string fourcc = fourccText(video.firstCodecBytes);
        return "enhanced FLV video" + (fourcc.empty() ? "" : " (FourCC " + fourcc + ")");
    }
    codecId = flags & f::VideoCodecIdMask;
    return videoCodecName(uint8_t(codecId));
}

std::string fileSoundFormat(const StreamFacts& audio, int& format) {
    format = audio.firstFlags >> f::SoundFormatShift;
    if (format == 9) {
        const std::string fourcc = fourccText(audio.firstCodecBytes);
        if (!fourcc.empty()) return "enhanced FLV sound (FourCC " + fourcc + ")";
    }
    return soundFormatName(uint8_t(format));
}

std::string audioFlagsText(uint8_t flags) {
    const uint8_t format = flags >> f::SoundFormatShift;
    std::string text = soundFormatName(format);
    text += printed(" %u Hz %s", f::SoundRates[(flags >> f::SoundRateShift) & f::SoundRateMask],
                    channelText((flags & f::SoundTypeStereo) ? 2 : 1).c_str());
    if (format == f::SoundFormatPcm || format == 3)
        text += (flags & f::SoundSize16Bit) ? " 16-bit" : " 8-bit";
    return text;
}

class Diagnoser {
public:
    Diagnoser(const FileWalk& walk, const EditorView& editor) : walk_(walk), editor_(editor) {}

    Diagnosis run() {
        if (!walk_.signature) {
            if (!walk_.readable)
                add(0, Level::Error, "read-error",
                    "the file could not be read from its start; the editor gets nothing from it");
            else
                add(0, Level::Error, "not-flv",
                    "the file does not begin with \"FLV\" and version 1; the editor does not open "
                    "it");
            summaries();
            return finish();
        }
        header();
        structure();
        summaries();
        codecs();
        timing();
        mp3();
        metadata();
        return finish();
    }

private:
    Finding& add(uint64_t offset, Level level, const char* id, std::string message) {
        out_.findings.push_back({offset, level, id, std::move(message), {}, {}});
        return out_.findings.back();
    }

    Diagnosis finish() {
        std::stable_sort(out_.findings.begin(), out_.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
        return std::move(out_);
    }

    // The highest audio or video timestamp seen, in ms, with the time H.264
    // frames are shown at.
    uint32_t highestTimestamp() const {
        return std::max(walk_.video.tags ? walk_.video.highestShown : 0,
                        walk_.audio.tags ? walk_.audio.highestTimestamp : 0);
    }
    uint32_t lowestFirstTimestamp() const {
        if (walk_.video.tags && walk_.audio.tags)
            return std::min(walk_.video.firstTimestamp, walk_.audio.firstTimestamp);
        return walk_.video.tags ? walk_.video.firstTimestamp : walk_.audio.firstTimestamp;
    }
    // A video frame's length in ms: the smallest step between two frames.
    double videoStepMs() const { return walk_.video.smallestStep; }
    // What the tags span, in seconds, with one frame added for the last.
    double measuredSeconds() const {
        if (!walk_.video.tags && !walk_.audio.tags) return 0;
        return (double(highestTimestamp()) - double(lowestFirstTimestamp()) + videoStepMs()) /
               1000.0;
    }
    const Amf0Value* metaNumber(const char* name) const {
        if (!walk_.metadata) return nullptr;
        const Amf0Value* value = walk_.metadata->value.member(name);
        return value && value->type == Amf0Type::Number && std::isfinite(value->number) ? value
                                                                                        : nullptr;
    }

    void header() {
        if (walk_.headerCut) {
            add(0, Level::Error, "truncated",
                printed("the file ends after %llu bytes, inside its 9-byte header; the editor "
                        "gets nothing from it",
                        (unsigned long long)walk_.fileSize));
            return;
        }
        const uint32_t dataOffset = walk_.dataOffset;
        if (dataOffset != f::FileHeaderSize) {
            const uint64_t first = uint64_t(dataOffset) + f::PreviousTagSizeBytes;
            // Read from the wrong place, the bytes of real tags can pass for
            // tags of other types: it is the video and audio that count.
            const bool lost = walk_.video.tags == 0 && walk_.audio.tags == 0 && walk_.tagAtThirteen;
            std::string message = printed(
                "the header's data offset is %u, not 9: the editor looks for the first tag at %s",
                dataOffset, hex(first).c_str());
            if (first > walk_.fileSize) message += ", past the end of the file";
            message +=
                lost ? ", and finds no video or audio tags; a tag begins at 0xd, where a data "
                       "offset of 9 would put it"
                     : "";
            add(f::DataOffsetField, lost ? Level::Error : Level::Warning, "data-offset", message)
                .numbers = {{"dataOffset", dataOffset}};
        }
        const bool saysVideo = walk_.headerFlags & 0x01;
        const bool saysAudio = walk_.headerFlags & 0x04;
        const bool hasVideo = walk_.video.tags > 0;
        const bool hasAudio = walk_.audio.tags > 0;
        if (saysVideo != hasVideo || saysAudio != hasAudio) {
            std::string message = "the header's flags say the file has ";
            message += saysVideo && saysAudio ? "video and audio"
                       : saysVideo            ? "video and no audio"
                       : saysAudio            ? "audio and no video"
                                              : "neither video nor audio";
            message += ", but its tags hold ";
            message += hasVideo && hasAudio ? "both"
                       : hasVideo           ? "video only"
                       : hasAudio           ? "audio only"
                                            : "neither";
            message += "; the editor goes by the tags";
            add(4, Level::Warning, "header-flags", message).numbers = {
                {"flags", walk_.headerFlags}};
        }
    }

    void structure() {
        if (!walk_.readable)
            add(walk_.endOfTags, Level::Error, "read-error",
                "the file could not be read to its end; nothing after this point was checked");
        if (walk_.truncated)
            cutShort(walk_.truncatedOffset, walk_.fileSize - walk_.truncatedOffset,
                     walk_.truncatedDataSize, walk_.truncatedType);
        if (walk_.prevTagSizes.count) {
            add(walk_.prevTagSizes.firstOffset, Level::Warning, "prev-tag-size",
                printed("%s with the tag before; the first says %u where the tag "
                        "before is %u bytes (the editor does not read them, other tools may stop "
                        "there)",
                        plural(walk_.prevTagSizes.count, "previous-tag size disagrees",
                               "previous-tag sizes disagree")
                            .c_str(),
                        walk_.firstPrevTagSize, walk_.firstPrevTagExpected))
                .numbers = {{"count", double(walk_.prevTagSizes.count)},
                            {"stated", walk_.firstPrevTagSize},
                            {"expected", walk_.firstPrevTagExpected}};
        }
        if (walk_.lastTrailerMissing)
            add(walk_.endOfTags, Level::Info, "prev-tag-size",
                "the last tag has no previous-tag size after it; the editor does not need it");
        if (walk_.unknownTags.count) {
            const uint8_t type = walk_.firstUnknownType;
            const uint8_t base = type & 0x1F;
            const bool encrypted =
                (type & 0x20) && (base == f::TagTypeAudio || base == f::TagTypeVideo);
            std::string message = plural(walk_.unknownTags.count, "tag", "tags") +
                                  printed(" of no known type (the first is type %u", type);
            message += encrypted ? printed(", %s marked as encrypted)",
                                           base == f::TagTypeVideo ? "video" : "audio")
                                 : ")";
            message += encrypted ? "; the editor skips them and gets none of their data"
                                 : "; the editor skips them";
            add(walk_.unknownTags.firstOffset, encrypted ? Level::Error : Level::Warning,
                "unknown-tag", message)
                .numbers = {{"count", double(walk_.unknownTags.count)}, {"type", type}};
        }
        // Bytes after the last whole tag that are neither zero padding nor a
        // cut-off previous-tag size are the head of a tag that the file cuts
        // off.
        const bool partialTrailer = walk_.trailingOffset == walk_.endOfTags;
        if (walk_.trailingBytes && !walk_.trailingZeros && !partialTrailer) {
            cutShort(walk_.trailingOffset, walk_.trailingBytes, 0, 0);
        } else if (walk_.trailingBytes) {
            std::string message =
                plural(walk_.trailingBytes, "byte", "bytes") + " after the last whole tag " +
                (walk_.trailingZeros ? "are all zero; the editor ignores them"
                                     : "are the start of a previous-tag size that the file cuts "
                                       "off; the editor does not need it");
            add(walk_.trailingOffset, Level::Warning, "trailing-bytes", message).numbers = {
                {"bytes", double(walk_.trailingBytes)}};
        }
        emptyTags(walk_.video, "video", "which the editor skips",
                  "which it shows as repeats of the frame before");
        emptyTags(walk_.audio, "audio", "which the editor skips", "which add no sound");
        if (walk_.extendedTimestamps.count)
            add(walk_.extendedTimestamps.firstOffset, Level::Info, "extended-timestamp",
                plural(walk_.extendedTimestamps.count, "tag has a timestamp",
                       "tags have timestamps") +
                    " past 2^24 ms (4 h 39 min) that need the timestamp extension byte; the "
                    "plug-in reads it, some older tools do not")
                .numbers = {{"count", double(walk_.extendedTimestamps.count)}};
    }

    // The file ends inside the tag at offset, of which available bytes are
    // there; dataSize is what its header claims, or 0 when the header itself
    // is cut.
    void cutShort(uint64_t offset, uint64_t available, uint32_t dataSize, uint8_t type) {
        const uint64_t tagBytes =
            dataSize ? uint64_t(f::TagOverhead) + dataSize : uint64_t(f::TagHeaderSize) + 1;
        uint64_t lost = tagBytes > available ? tagBytes - available : 1;
        bool atLeast = true;
        if (const Amf0Value* size = metaNumber("filesize");
            size && size->number > double(walk_.fileSize) && size->number < 1e15) {
            lost = uint64_t(size->number) - walk_.fileSize;
            atLeast = false;
        }
        const char* kind = type == f::TagTypeVideo    ? "video "
                           : type == f::TagTypeAudio  ? "audio "
                           : type == f::TagTypeScript ? "script "
                                                      : "";
        // Of a cut tag the header is always there; the claim and what is
        // left are both counted in data bytes.
        const uint64_t dataInFile = available > f::TagHeaderSize ? available - f::TagHeaderSize : 0;
        std::string message =
            dataSize ? printed(
                           "the file is cut short: this %stag claims %u data bytes, but the "
                           "file holds only %llu of them",
                           kind, dataSize, (unsigned long long)dataInFile)
                     : printed(
                           "the file is cut short inside a tag header: it holds only %llu of "
                           "the header's %u bytes",
                           (unsigned long long)available, unsigned(f::TagHeaderSize));
        message += printed("; the tag and everything after it are missing (%s%llu bytes",
                           atLeast ? "at least " : "", (unsigned long long)lost);
        // The time lost: what onMetaData says is missing, or the bytes lost at
        // the data rate of what came before. Bytes known only from the cut
        // tag's own claim are one tag, whatever its size: at that rate a
        // broken 16 MB claim after a few frames would be minutes.
        double seconds = -1;
        const double before = double(highestTimestamp()) / 1000.0;
        const double first = double(lowestFirstTimestamp()) / 1000.0;
        if (const Amf0Value* total = metaNumber("duration"); total && total->number > before)
            seconds = total->number - before;
        else if (!atLeast && offset > 0 && before > first)
            seconds = double(lost) * (before - first) / double(offset);
        if (seconds >= 0) message += printed(", about %.1f s", seconds);
        message += ")";
        cut_ = true;
        Finding& finding = add(offset, Level::Error, "truncated", message);
        finding.numbers = {{"dataSize", dataSize},
                           {"bytesInFile", double(available)},
                           {"dataBytesInFile", double(dataSize ? dataInFile : 0)},
                           {"bytesLost", double(lost)}};
        if (seconds >= 0) finding.numbers.emplace_back("secondsLost", seconds);
    }

    void emptyTags(const StreamFacts& stream, const char* kind, const char* skipped,
                   const char* flagsOnly) {
        const uint64_t total = stream.noData.count + stream.flagsOnly.count;
        if (!total) return;
        std::vector<std::string> parts;
        if (stream.noData.count)
            parts.push_back(printed("%llu with no data at all, %s",
                                    (unsigned long long)stream.noData.count, skipped));
        if (stream.flagsOnly.count)
            parts.push_back(printed("%llu with the flags byte alone, %s",
                                    (unsigned long long)stream.flagsOnly.count, flagsOnly));
        std::string message = plural(total, kind, kind) + (total == 1 ? " tag has" : " tags have") +
                              " no payload: " + parts[0];
        if (parts.size() > 1) message += "; " + parts[1];
        const uint64_t first =
            stream.noData.count && stream.flagsOnly.count
                ? std::min(stream.noData.firstOffset, stream.flagsOnly.firstOffset)
            : stream.noData.count ? stream.noData.firstOffset
                                  : stream.flagsOnly.firstOffset;
        add(first, Level::Warning, "empty-tags", message).numbers = {
            {"noData", double(stream.noData.count)}, {"flagsOnly", double(stream.flagsOnly.count)}};
    }

    void summaries() {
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
            v.framesPerSecond =
                served.rateDenominator ? double(served.rateNumerator) / served.rateDenominator : 0;
            alignFrames(served);
            v.text =
                printed("%s %dx%d, %s at %s fps", v.codec.c_str(), v.width, v.height,
                        plural(uint64_t(std::max<int64_t>(v.frames, 0)), "frame", "frames").c_str(),
                        shortNumber(v.framesPerSecond).c_str());
            if (v.emptyFramesInserted) {
                v.text += " (" + plural(v.emptyFramesInserted, "empty frame", "empty frames") +
                          " inserted at ";
                for (size_t i = 0; i < v.emptyFramesAt.size(); ++i)
                    v.text += (i ? ", " : "") + std::to_string(v.emptyFramesAt[i]);
                if (v.emptyFramesInserted > v.emptyFramesAt.size()) v.text += ", ...";
                v.text += ")";
            }
            v.text += printed(", largest timing error %.1f ms", std::fabs(v.largestTimingErrorMs));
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
            } else if (served.formatTag == WaveFormatPcm) {
                a.codec = "PCM";
                a.bitsPerSample = served.bitsPerSample;
                a.text = printed("PCM %u-bit %u Hz %s, %lld samples, %.2f s", a.bitsPerSample,
                                 a.sampleRate, channelText(a.channels).c_str(),
                                 (long long)a.samples, a.seconds);
            } else {
                a.text = printed("format 0x%04x %u Hz %s, %lld samples, %.2f s", served.formatTag,
                                 a.sampleRate, channelText(a.channels).c_str(),
                                 (long long)a.samples, a.seconds);
            }
        } else if (walk_.audio.tags) {
            a.text = printed(
                "none — the file's sound is %s (sound format %d), which this "
                "plug-in does not serve",
                a.codec.c_str(), a.soundFormat);
        } else {
            a.text = "none — the file has no audio";
        }
    }

    // Lines the served samples up with the file's video tags: the samples
    // with bytes are the tags with bytes, in order, and the plug-in's empty
    // frames stand in the runs of empty samples between them. That gives
    // where the empty frames went and how far each frame is shown from its
    // timestamp.
    void alignFrames(const ServedVideo& served) {
        VideoSummary& v = out_.video;
        const std::vector<VideoTagFacts>& tags = walk_.videoIndex;
        const int64_t count =
            std::min<int64_t>(served.samples, int64_t(served.emptySamples.size()));
        const double msPerSample =
            served.rateNumerator ? 1000.0 * served.rateDenominator / served.rateNumerator : 0;
        const uint32_t start = tags.empty() ? 0 : tags.front().timestamp;
        size_t tag = 0;
        int64_t runStart = 0;
        bool aligned = true;
        // The run of empty samples before sample holds the file's empty tags
        // from firstEmpty on and the inserted frames. The plug-in puts those
        // into the gaps before the tags, so each empty tag of the file stands
        // where its timestamp falls, in order; the other samples are inserted.
        auto closeRun = [&](int64_t sample, size_t firstEmpty, size_t fileEmpty) {
            const int64_t run = sample - runStart;
            if (run <= int64_t(fileEmpty)) return;
            int64_t next = runStart;
            auto insertedUpTo = [&](int64_t end, size_t before) {
                if (next < end && v.emptyFramesInserted == 0) firstInsertedBefore_ = before;
                for (; next < end; ++next) {
                    if (v.emptyFramesAt.size() < EmptyFramePlacesShown)
                        v.emptyFramesAt.push_back(next);
                    ++v.emptyFramesInserted;
                }
            };
            for (size_t k = 0; k < fileEmpty; ++k) {
                const size_t index = firstEmpty + k;
                const double due =
                    msPerSample > 0 ? double(int32_t(tags[index].timestamp - start)) / msPerSample
                                    : double(next);
                const int64_t last = sample - int64_t(fileEmpty - k);
                const int64_t at =
                    std::clamp<int64_t>(std::llround(std::clamp(due, -1e15, 1e15)), next, last);
                insertedUpTo(at, index);
                next = at + 1;
            }
            insertedUpTo(sample, firstEmpty + fileEmpty);
        };
        for (int64_t sample = 0; sample < count && aligned; ++sample) {
            if (served.emptySamples[size_t(sample)]) continue;
            const size_t firstEmpty = tag;
            while (tag < tags.size() && tags[tag].empty) ++tag;
            if (tag == tags.size()) {
                aligned = false;
                break;
            }
            closeRun(sample, firstEmpty, tag - firstEmpty);
            // Measured as the plug-in measures it, so that doctor names the
            // frame and the error of its report: the time since the first
            // timestamp is taken modulo 2^32, and a timestamp below the first
            // one is 49 days after it there.
            const double error =
                double(sample) * msPerSample - double(uint32_t(tags[tag].timestamp - start));
            if (std::fabs(error) > std::fabs(v.largestTimingErrorMs)) {
                v.largestTimingErrorMs = error;
                largestErrorSample_ = sample;
                largestErrorOffset_ = tags[tag].offset;
            }
            ++tag;
            runStart = sample + 1;
        }
        if (aligned) closeRun(count, tag, tags.size() - tag);
        if (!aligned || served.samples < int64_t(tags.size())) {
            // The plug-in serves frames the file does not hold, or fewer: the
            // count is all that can be said.
            v.emptyFramesInserted =
                served.samples > int64_t(tags.size()) ? uint64_t(served.samples) - tags.size() : 0;
            v.emptyFramesAt.clear();
            add(0, Level::Warning, "frame-count",
                printed("the plug-in serves %lld video frames where the file has %zu video "
                        "tags; doctor cannot tell which are inserted",
                        (long long)served.samples, tags.size()));
        }
    }

    void codecs() {
        if (!editor_.opened) return;
        const VideoSummary& v = out_.video;
        if (walk_.video.tags && !editor_.video) {
            const bool known = walk_.decidedVideoCodec != 0xFF &&
                               walk_.decidedVideoCodec != f::VideoCodecScreen &&
                               walk_.decidedVideoCodec != f::VideoCodecScreen2;
            std::string message =
                known
                    ? printed("the plug-in serves no video stream although the file's video is %s",
                              v.codec.c_str())
                    : printed("the file's video is %s%s, which this plug-in does not serve",
                              v.codec.c_str(),
                              v.codecId >= 0 ? printed(" (codec %d)", v.codecId).c_str() : "");
            message += printed(": the editor gets no video stream (%s, %llu bytes)",
                               plural(walk_.video.tags, "tag", "tags").c_str(),
                               (unsigned long long)walk_.video.payloadBytes);
            add(walk_.video.firstOffset, Level::Error, "video-codec-unsupported", message)
                .numbers = {{"codecId", v.codecId}, {"tags", double(walk_.video.tags)}};
        }
        if (editor_.video && fourccOf(editor_.video->compression).empty())
            add(walk_.video.firstOffset, Level::Error, "video-not-decodable",
                printed("the plug-in serves the video (%s) without a four-character code, so the "
                        "editor finds no decoder for it",
                        v.codec.c_str()));
        // The size comes from the first frames' headers; without it the
        // stream's format says 0x0, which a decoder need not accept.
        if (editor_.video && (editor_.video->width <= 0 || editor_.video->height <= 0))
            add(walk_.video.firstOffset, Level::Warning, "picture-size",
                printed("the plug-in finds no picture size in the %s frames and serves the video "
                        "as %dx%d; the editor's decoder may refuse it",
                        v.codec.c_str(), editor_.video->width, editor_.video->height))
                .numbers = {{"width", editor_.video->width}, {"height", editor_.video->height}};
        const AudioSummary& a = out_.audio;
        if (walk_.audio.tags && !editor_.audio) {
            std::string message = printed(
                "the file's sound is %s (sound format %d), which this plug-in does not serve: the "
                "editor gets no audio stream (%s, %llu bytes)",
                a.codec.c_str(), a.soundFormat, plural(walk_.audio.tags, "tag", "tags").c_str(),
                (unsigned long long)walk_.audio.payloadBytes);
            add(walk_.audio.firstOffset, Level::Error, "audio-codec-unsupported", message)
                .numbers = {{"soundFormat", a.soundFormat}, {"tags", double(walk_.audio.tags)}};
        }

        // A served stream is measured against the codec it is served in,
        // which the first tags need not have; one not served against its
        // first tag.
        const StreamFacts& fileVideo = walk_.video;
        if (const Occurrence& changes =
                editor_.video ? fileVideo.servedCodecChanges : fileVideo.codecChanges;
            changes.count) {
            const uint8_t codec =
                (editor_.video ? fileVideo.firstServedChangedFlags : fileVideo.firstChangedFlags) &
                f::VideoCodecIdMask;
            const uint8_t reference =
                (editor_.video ? fileVideo.decidingFlags : fileVideo.firstFlags) &
                f::VideoCodecIdMask;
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
            add(changes.firstOffset, editor_.video ? Level::Error : Level::Warning, "codec-change",
                message)
                .numbers = {{"count", double(changes.count)}, {"codecId", codec}};
        }
        const StreamFacts& fileAudio = walk_.audio;
        if (const Occurrence& changes =
                editor_.audio ? fileAudio.servedCodecChanges : fileAudio.codecChanges;
            changes.count) {
            const uint8_t flags =
                editor_.audio ? fileAudio.firstServedChangedFlags : fileAudio.firstChangedFlags;
            std::string message = printed(
                "%s %s where %s %s",
                plural(changes.count, "audio tag is", "audio tags are").c_str(),
                audioFlagsText(flags).c_str(),
                editor_.audio ? "the sound the editor gets is" : "the first is",
                audioFlagsText(editor_.audio ? fileAudio.decidingFlags : fileAudio.firstFlags)
                    .c_str());
            if (editor_.audio && editor_.audio->formatTag == WaveFormatMpegLayer3)
                message +=
                    "; the plug-in looks for MP3 frames in them, so any other sound in them is "
                    "lost";
            else if (editor_.audio)
                message +=
                    "; the plug-in serves their bytes as PCM samples of that format, so "
                    "they play as noise or at the wrong speed";
            else
                message += "; the editor gets none of them";
            add(changes.firstOffset, editor_.audio ? Level::Error : Level::Warning, "codec-change",
                message)
                .numbers = {{"count", double(changes.count)},
                            {"soundFormat", flags >> f::SoundFormatShift}};
        }
    }

    void timing() {
        decreasing(walk_.video, "video", "the editor plays the frames in file order at one rate");
        decreasing(walk_.audio, "audio", "the editor plays the sound in file order");
        jump(walk_.video, "video");
        jump(walk_.audio, "audio");
        startOffset();
        const VideoSummary& v = out_.video;
        if (v.emptyFramesInserted) {
            std::string places;
            for (size_t i = 0; i < v.emptyFramesAt.size(); ++i)
                places += (i ? ", " : "") + std::to_string(v.emptyFramesAt[i]);
            if (v.emptyFramesInserted > v.emptyFramesAt.size()) places += ", ...";
            const uint64_t offset = firstInsertedBefore_ < walk_.videoIndex.size()
                                        ? walk_.videoIndex[firstInsertedBefore_].offset
                                        : walk_.video.firstOffset;
            add(offset, Level::Info, "empty-frames",
                printed("the plug-in inserts %s to keep one frame rate where the timestamps "
                        "leave gaps; the editor shows each as a repeat of the frame before (at "
                        "%s %s)",
                        plural(v.emptyFramesInserted, "empty frame", "empty frames").c_str(),
                        v.emptyFramesInserted == 1 ? "frame" : "frames", places.c_str()))
                .numbers = {{"count", double(v.emptyFramesInserted)}};
        }
        if (editor_.video && v.framesPerSecond > 0) {
            const double half = 500.0 / v.framesPerSecond;
            if (std::fabs(v.largestTimingErrorMs) > half)
                add(largestErrorOffset_, Level::Warning, "sync-error",
                    printed("frame %lld is shown %.1f ms %s than its timestamp, more than half a "
                            "frame (%.1f ms) at the editor's %s fps",
                            (long long)largestErrorSample_, std::fabs(v.largestTimingErrorMs),
                            v.largestTimingErrorMs > 0 ? "later" : "earlier", half,
                            shortNumber(v.framesPerSecond).c_str()))
                    .numbers = {{"frame", double(largestErrorSample_)},
                                {"errorMs", v.largestTimingErrorMs},
                                {"halfFrameMs", half}};
        }
    }

    // The editor starts both streams at their first sample, so a stream
    // whose tags begin later in the file's time is played that much early.
    void startOffset() {
        if (!editor_.video || !editor_.audio || !walk_.video.tags || !walk_.audio.tags) return;
        const double gap = double(walk_.audio.firstTimestamp) - double(walk_.video.firstTimestamp);
        // Below a tenth of a second, and below a frame, nobody sees it.
        const double frame =
            out_.video.framesPerSecond > 0 ? 1000.0 / out_.video.framesPerSecond : 0;
        if (std::fabs(gap) <= std::max(frame, 100.0)) return;
        add(gap > 0 ? walk_.audio.firstOffset : walk_.video.firstOffset, Level::Warning,
            "start-offset",
            printed("the video starts at %u ms and the sound at %u ms; the editor starts both at "
                    "once, so the %s comes %.0f ms early",
                    walk_.video.firstTimestamp, walk_.audio.firstTimestamp,
                    gap > 0 ? "sound" : "video", std::fabs(gap)))
            .numbers = {{"videoStartMs", walk_.video.firstTimestamp},
                        {"audioStartMs", walk_.audio.firstTimestamp}};
    }

    void decreasing(const StreamFacts& stream, const char* kind, const char* consequence) {
        if (!stream.decreasing.count) return;
        add(stream.decreasing.firstOffset, Level::Warning, "timestamps-decreasing",
            printed("%s timestamps go back %s, the first time from %u ms to %u ms; %s", kind,
                    stream.decreasing.count == 1
                        ? "once"
                        : plural(stream.decreasing.count, "time", "times").c_str(),
                    stream.decreasingFrom, stream.decreasingTo, consequence))
            .numbers = {{"count", double(stream.decreasing.count)},
                        {"fromMs", stream.decreasingFrom},
                        {"toMs", stream.decreasingTo}};
    }

    void jump(const StreamFacts& stream, const char* kind) {
        if (!stream.jumps.count) return;
        const uint32_t to = stream.largestJumpFrom + stream.largestJump;
        std::string message = printed(
            "%s timestamps jump ahead by more than 5 s %s; the largest jump is %s, from %u ms to "
            "%u ms",
            kind,
            stream.jumps.count == 1 ? "once" : plural(stream.jumps.count, "time", "times").c_str(),
            duration(stream.largestJump).c_str(), stream.largestJumpFrom, to);
        if (stream.decreasing.count == 0 && &stream == &walk_.audio && editor_.audio)
            message += "; the editor plays the sound on without the gap";
        add(stream.largestJumpOffset, Level::Warning, "timestamp-jump", message).numbers = {
            {"count", double(stream.jumps.count)},
            {"largestMs", stream.largestJump},
            {"fromMs", stream.largestJumpFrom},
            {"toMs", to}};
    }

    void mp3() {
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
            finding.numbers = {{"bytes", double(mp3.lostBytes)},
                               {"tags", double(mp3.lossTags.count)}};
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
            const double served =
                double(editor_.audio->rateNumerator) / editor_.audio->rateDenominator;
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

    void metadata() {
        if (!walk_.metadata) {
            if (walk_.video.tags || walk_.audio.tags)
                add(0, Level::Info, "metadata-missing",
                    "the file has no onMetaData tag; players use it for the duration and for "
                    "seeking, the editor does not need it");
            return;
        }
        const Metadata& meta = *walk_.metadata;
        if (!meta.complete)
            add(meta.offset, Level::Warning, "metadata-damaged",
                "onMetaData cannot be read to its end (" + meta.problem +
                    "); only what comes before is checked");
        if (meta.value.type != Amf0Type::EcmaArray && meta.value.type != Amf0Type::Object &&
            meta.complete) {
            add(meta.offset, Level::Warning, "metadata-damaged",
                "onMetaData holds no list of properties");
            return;
        }
        auto mismatch = [&](const char* name, double stated, double measured,
                            const std::string& text) {
            Finding& finding = add(meta.offset, Level::Warning, "metadata-mismatch", text);
            finding.numbers = {{"metadata", stated}, {"file", measured}};
            finding.property = name;
        };
        const double seconds = measuredSeconds();
        if (const Amf0Value* d = metaNumber("duration"); d && seconds > 0 && !cut_) {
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
            const bool widthWrong = w && std::lround(w->number) != out_.video.width;
            const bool heightWrong = h && std::lround(h->number) != out_.video.height;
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
            id->number != double(walk_.video.firstFlags & f::VideoCodecIdMask))
            mismatch("videocodecid", id->number, walk_.video.firstFlags & f::VideoCodecIdMask,
                     printed("onMetaData says the video codec is %s, the tags say %s",
                             shortNumber(id->number).c_str(), out_.video.codec.c_str()));
        if (const Amf0Value* id = metaNumber("audiocodecid");
            id && walk_.audio.tags &&
            id->number != double(walk_.audio.firstFlags >> f::SoundFormatShift))
            mismatch("audiocodecid", id->number, walk_.audio.firstFlags >> f::SoundFormatShift,
                     printed("onMetaData says the sound format is %s, the tags say %s",
                             shortNumber(id->number).c_str(), out_.audio.codec.c_str()));
    }

    template <typename Mismatch>
    void dataRate(const char* name, const char* kind, uint64_t bytes, double seconds,
                  Mismatch& mismatch) {
        const Amf0Value* rate = metaNumber(name);
        if (!rate || rate->number <= 0 || bytes == 0 || seconds <= 0) return;
        const double measured = double(bytes) * 8 / 1000 / seconds;
        if (std::fabs(rate->number - measured) > std::max(10.0, measured * 0.25))
            mismatch(
                name, rate->number, measured,
                printed("onMetaData says the %s data rate is %s kbit/s, the tags hold %.1f kbit/s",
                        kind, shortNumber(rate->number).c_str(), measured));
    }

    const FileWalk& walk_;
    const EditorView& editor_;
    Diagnosis out_;
    bool cut_ = false;  // the file is cut short: its duration and size fall short
    size_t firstInsertedBefore_ = 0;
    int64_t largestErrorSample_ = 0;
    uint64_t largestErrorOffset_ = 0;
};

}  // namespace

const char* levelName(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "error";
}

Diagnosis diagnose(const FileWalk& walk, const EditorView& editor) {
    return Diagnoser(walk, editor).run();
}

bool Diagnosis::hasError() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.level == Level::Error; });
}

std::string videoCodecName(uint8_t codecId) {
    switch (codecId) {
        case 1:
            return "JPEG";
        case f::VideoCodecH263:
            return "H.263";
        case f::VideoCodecScreen:
            return "Screen video";
        case f::VideoCodecVp6:
            return "VP6";
        case f::VideoCodecVp6Alpha:
            return "VP6 with alpha";
        case f::VideoCodecScreen2:
            return "Screen video 2";
        case 7:
            return "H.264";
        case 12:
            return "HEVC";
        default:
            return "an unknown codec";
    }
}

std::string soundFormatName(uint8_t format) {
    switch (format) {
        case f::SoundFormatPcm:
            return "PCM";
        case f::SoundFormatAdpcm:
            return "ADPCM";
        case f::SoundFormatMp3:
            return "MP3";
        case 3:
            return "PCM little-endian";
        case 4:
            return "Nellymoser 16 kHz mono";
        case f::SoundFormatNellymoser8kMono:
            return "Nellymoser 8 kHz mono";
        case f::SoundFormatNellymoser:
            return "Nellymoser";
        case 7:
            return "G.711 A-law";
        case 8:
            return "G.711 mu-law";
        case 10:
            return "AAC";
        case 11:
            return "Speex";
        case 14:
            return "MP3 8 kHz";
        case 15:
            return "device-specific sound";
        default:
            return "an unknown sound format";
    }
}

}  // namespace corvalin::inspect
