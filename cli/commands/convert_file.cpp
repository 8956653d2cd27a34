// One FLV file into one AVI file, the way the editor saves with direct stream
// copy. Both streams are read through the plug-in's tables
// (a size question with a null buffer, then the read), interleaved by time,
// and written as they come: only the index of the RIFF being written stays in
// memory.
#include "convert_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/byte_order.h"
#include "cli/commands/examine_file.h"
#include "cli/commands/opening.h"
#include "cli/host/sample_reader.h"
#include "cli/output/input_watch.h"
#include "cli/output/output_file.h"
#include "cli/output/progress_line.h"
#include "cli/platform/file_info.h"
#include "cli/platform/interrupts.h"
#include "cli/platform/terminal.h"
#include "host/windows_formats.h"
#include "riff/avi_writer.h"

namespace corvalin {

namespace {

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// A compression code that is four printable characters, as FLV1 and VP6F are;
// 0 (BI_RGB) and the other small numbers name raw pictures, which these
// frames are not.
bool isFourCharacterCode(uint32_t code) {
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned c = (code >> shift) & 0xFF;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// One stream as it goes into the file.
struct Track {
    Xsts* stream = nullptr;
    Xvds* video = nullptr;  // for the key flags
    size_t index = 0;       // the stream's number in the AVI file
    int64_t sampleCount = 0;
    uint32_t rate = 0;  // samples per second: rate / scale
    uint32_t scale = 0;
    bool manyPerRead = false;  // fixed-size samples, read as many as the plug-in gives
    int64_t next = 0;          // the next sample to read
    bool ended = false;
};

// Sample times compared exactly, in whole numbers, so that every build
// interleaves alike: a 64-bit count of ticks times a 32-bit rate is a 96-bit
// product, held in two words.
struct Wide {
    uint64_t high;
    uint64_t low;
};

Wide multiply(uint64_t a, uint32_t b) {
    const uint64_t low = (a & 0xFFFFFFFFu) * b;
    const uint64_t high = (a >> 32) * b + (low >> 32);
    return {high >> 32, (high << 32) | (low & 0xFFFFFFFFu)};
}

bool notLater(const Wide& x, const Wide& y) {
    return x.high < y.high || (x.high == y.high && x.low <= y.low);
}

// Whether sample v of the video starts no later than sample a of the audio:
// v * vScale / vRate <= a * aScale / aRate.
bool videoFirst(const Track& video, const Track& audio) {
    return notLater(multiply(uint64_t(video.next) * video.scale, audio.rate),
                    multiply(uint64_t(audio.next) * audio.scale, video.rate));
}

// The writer's sink: the output file.
class FileSink final : public avi::ByteSink {
public:
    explicit FileSink(OutputFile& file) : file_(file) {}
    bool write(const void* bytes, size_t count) override { return file_.write(bytes, count); }
    bool overwrite(uint64_t offset, const void* bytes, size_t count) override {
        return file_.overwrite(offset, bytes, count);
    }
    uint64_t size() const override { return file_.size(); }

private:
    OutputFile& file_;
};

class Converter {
public:
    Converter(HostedFile& file, PluginHost& host, std::string path)
        : file_(file), host_(host), path_(std::move(path)) {}

    // Chooses the streams; false with failure() when neither can be written.
    bool chooseStreams();
    // Writes the file; false with failure(), or interrupted(). progress is
    // the batch's line, or null for a line of this file's own.
    bool run(OutputFile& out, ProgressLine* progress);

    const Failure& failure() const { return failure_; }
    // The failure without the names of the files.
    const std::string& failureKind() const { return failureKind_; }
    bool interrupted() const { return interrupted_; }

private:
    void warn(const std::string& text) { complain(path_ + ": warning: " + text); }
    bool readInto(Track& track, avi::AviWriter& writer, OutputFile& out, ProgressLine& progress);
    uint32_t countFor(const Track& track) const;
    uint64_t measure();

    HostedFile& file_;
    PluginHost& host_;
    std::string path_;
    std::vector<avi::StreamSetup> setups_;
    std::optional<Track> video_;
    std::optional<Track> audio_;
    std::vector<uint8_t> scratch_;
    Failure failure_;
    std::string failureKind_;
    bool interrupted_ = false;
};

bool Converter::chooseStreams() {
    if (Xsts* stream = file_.videoStream(); stream && file_.video()) {
        const std::vector<uint8_t> format = formatOf(*stream);
        const uint32_t compression =
            readLittle32At(format, offsetof(BITMAPINFOHEADER, biCompression));
        StreamDescription description{};
        stream->getStreamInfo(description);
        if (format.size() < sizeof(BITMAPINFOHEADER) || !isFourCharacterCode(compression)) {
            warn("the video is left out: its format names no four-character code (compression " +
                 hex32(compression) + "), so its frames are not pictures an AVI file can carry");
        } else if (description.rateNumerator == 0 || description.rateDenominator == 0) {
            warn("the video is left out: its rate " + std::to_string(description.rateNumerator) +
                 "/" + std::to_string(description.rateDenominator) + " is no frame rate");
        } else {
            VideoDescription info{};
            file_.video()->getVideoInfo(info);
            avi::StreamSetup setup;
            setup.kind = avi::StreamKind::Video;
            setup.handler = compression;
            setup.rate = description.rateNumerator;
            setup.scale = description.rateDenominator;
            setup.width = int16_t(std::clamp<int32_t>(info.pictureWidth, 0, 0x7FFF));
            setup.height = int16_t(std::clamp<int32_t>(info.pictureHeight, 0, 0x7FFF));
            if (setup.width == 0 || setup.height == 0)
                warn("the picture size was not found in the video; the AVI says " +
                     std::to_string(setup.width) + "x" + std::to_string(setup.height) +
                     ", which most decoders refuse");
            setup.format = format;
            Track track;
            track.stream = stream;
            track.video = file_.video();
            track.index = setups_.size();
            track.sampleCount = std::max<int64_t>(description.sampleCount, 0);
            track.rate = setup.rate;
            track.scale = setup.scale;
            video_ = track;
            setups_.push_back(std::move(setup));
        }
    }
    if (Xsts* stream = file_.audioStream()) {
        const std::vector<uint8_t> format = formatOf(*stream);
        const uint16_t tag = readLittle16At(format, offsetof(WAVEFORMATEX, wFormatTag));
        const uint16_t blockAlign = readLittle16At(format, offsetof(WAVEFORMATEX, nBlockAlign));
        StreamDescription description{};
        stream->getStreamInfo(description);
        // The second description says whether samples vary in size (MP3).
        bool variable = false;
        if (Xst2* second = file_.audioStream2()) {
            StreamDescriptionV2 v2{};
            second->getStreamInfoV2(v2);
            variable = (v2.streamFlags & 1) != 0;
        }
        if (format.size() < sizeof(WAVEFORMATEX) || tag == 0) {
            warn("the audio is left out: its format tag is 0, which names no audio format");
        } else if (description.rateNumerator == 0 || description.rateDenominator == 0) {
            warn("the audio is left out: its rate " + std::to_string(description.rateNumerator) +
                 "/" + std::to_string(description.rateDenominator) + " is no sample rate");
        } else if (!variable && blockAlign == 0) {
            warn("the audio is left out: its samples are of one size, but its block size is 0");
        } else {
            avi::StreamSetup setup;
            setup.kind = avi::StreamKind::Audio;
            setup.rate = description.rateNumerator;
            setup.scale = description.rateDenominator;
            setup.sampleSize = variable ? 0 : blockAlign;
            setup.format = format;
            Track track;
            track.stream = stream;
            track.index = setups_.size();
            track.sampleCount = std::max<int64_t>(description.sampleCount, 0);
            track.rate = setup.rate;
            track.scale = setup.scale;
            track.manyPerRead = !variable;
            audio_ = track;
            setups_.push_back(std::move(setup));
        }
    }
    if (!setups_.empty()) return true;
    failureKind_ =
        "nothing to convert: the plug-in serves no video or audio stream that an AVI file can "
        "carry";
    failure_ = Failure::about(path_, failureKind_);
    return false;
}

// How many samples one read asks for. Fixed-size audio is read as the editor
// reads it, many samples at a time, here about one video frame's worth, so
// that each chunk lies between two frames; the plug-in may give fewer.
uint32_t Converter::countFor(const Track& track) const {
    if (!track.manyPerRead) return 1;
    uint64_t wanted = 0;
    if (video_) {
        // Audio samples per video frame: (aRate / aScale) / (vRate / vScale).
        wanted = uint64_t(track.rate) * video_->scale / (uint64_t(track.scale) * video_->rate);
    } else {
        wanted = track.rate / track.scale;  // a second
    }
    wanted = std::clamp<uint64_t>(wanted, 1, uint64_t(track.sampleCount - track.next));
    return uint32_t(std::min<uint64_t>(wanted, std::numeric_limits<uint32_t>::max()));
}

// The bytes the reads will deliver, from the size questions alone, for the
// progress line.
uint64_t Converter::measure() {
    uint64_t total = 0;
    for (std::optional<Track>* track : {&video_, &audio_}) {
        if (!*track) continue;
        Track walk = **track;
        // The real reads name any breach.
        SampleReader reader(*walk.stream, "", nullptr);
        while (walk.next < walk.sampleCount) {
            SampleCounts counts;
            reader.ask(walk.next, countFor(walk), counts);
            if (counts.samples == 0) break;
            total += counts.bytes;
            walk.next += counts.samples;
        }
    }
    return total;
}

// One read of the track into one chunk: the size question, then the read,
// straight into the output's buffer where it fits.
bool Converter::readInto(Track& track, avi::AviWriter& writer, OutputFile& out,
                         ProgressLine& progress) {
    const char* name = track.video ? "video" : "audio";
    const uint32_t count = countFor(track);
    SampleReader reader(*track.stream, name, &host_.log());
    SampleCounts counts;
    if (!reader.ask(track.next, count, counts)) return false;
    if (counts.samples == 0) {
        track.ended = true;
        warn("the " + std::string(name) + " stream ended at sample " + std::to_string(track.next) +
             " of " + std::to_string(track.sampleCount) +
             ", where the plug-in delivered no samples");
        return true;
    }
    const bool key = track.video ? track.video->isKey(track.next) : true;
    if (!writer.beginChunk(track.index, counts.bytes, key)) return false;
    if (counts.bytes > 0) {
        uint8_t* place = out.room(counts.bytes);
        if (!place) {
            if (scratch_.size() < counts.bytes) scratch_.resize(counts.bytes);
            place = scratch_.data();
        }
        if (!reader.read(track.next, count, counts, place)) return false;
        if (place == scratch_.data()) {
            if (!out.write(place, counts.bytes)) return false;
        } else {
            out.filled(counts.bytes);
        }
    }
    if (!writer.endChunk()) return false;
    progress.advance(counts.bytes);
    track.next += counts.samples;
    if (track.next >= track.sampleCount) track.ended = true;
    return true;
}

bool Converter::run(OutputFile& out, ProgressLine* batchProgress) {
    const uint64_t total = !batchProgress && platform::isTerminal(stderr) ? measure() : 0;
    FileSink sink(out);
    avi::AviWriter writer(sink, setups_);
    bool ok = writer.start();
    {
        // A line of this file's own, as the batch's reads without the
        // file's number, and taken off the screen at the end.
        std::optional<ProgressLine> ownProgress;
        if (!batchProgress) {
            ownProgress.emplace("converting", total);
            ownProgress->setFile(0, 0, path_);
        }
        ProgressLine& progress = batchProgress ? *batchProgress : *ownProgress;
        if (video_ && video_->sampleCount == 0) video_->ended = true;
        if (audio_ && audio_->sampleCount == 0) audio_->ended = true;
        while (ok) {
            const bool videoLeft = video_ && !video_->ended;
            const bool audioLeft = audio_ && !audio_->ended;
            if (!videoLeft && !audioLeft) break;
            if (platform::interruptReceived()) {
                interrupted_ = true;
                if (ownProgress) ownProgress->clear();
                return false;
            }
            const bool takeVideo = videoLeft && (!audioLeft || videoFirst(*video_, *audio_));
            ok = readInto(takeVideo ? *video_ : *audio_, writer, out, progress);
        }
        if (ownProgress) ownProgress->clear();
    }
    if (ok) ok = writer.finish();
    if (ok) return true;
    if (!host_.log().failures().empty()) {
        reportBreaches(host_, path_);
        failureKind_ = "not converted: the plug-in broke the read protocol";
        failure_ = Failure::about(path_, failureKind_);
    } else if (!out.error().empty()) {
        failureKind_ = "cannot write its AVI file: " + out.cause();
        failure_ = Failure::sentence(out.path(), out.error());
    } else {
        failureKind_ = "cannot write its AVI file: " + writer.error();
        failure_ = Failure::about(out.path(), writer.error());
    }
    return false;
}

}  // namespace

namespace {

// A failure about the file in: the reason after its path, and the same alone
// as its kind.
ConversionOutcome failedWith(const std::string& in, const std::string& kind) {
    ConversionOutcome outcome;
    outcome.failure = Failure::about(in, kind);
    outcome.kind = kind;
    return outcome;
}

// A failure of the output file, whose error names the path it failed on.
ConversionOutcome failedToWrite(const OutputFile& out) {
    ConversionOutcome outcome;
    outcome.failure = Failure::sentence(out.path(), out.error());
    outcome.kind = "cannot write its AVI file: " + out.cause();
    return outcome;
}

// The line that says a file was converted: "converted IN -> OUT (0.3 MB)",
// and what the AVI file lacks and why.
std::string convertedLine(const std::string& in, const std::string& out,
                          const ConversionOutcome& outcome) {
    std::string line =
        "converted " + in + " -> " + out + " (" + megabytes(outcome.bytesWritten) + " MB)";
    // The streams not served first ("video only: ..."), then doctor's
    // findings after "with a loss".
    bool first = true;
    bool findings = false;
    for (const Loss& loss : outcome.losses) {
        line += first ? ", " : "; ";
        if (!loss.wholeStream && !findings) line += "with a loss: ";
        line += loss.text;
        first = false;
        findings = findings || !loss.wholeStream;
    }
    return line + "\n";
}

}  // namespace

ConversionOutcome convertFile(PluginHost& host, const std::string& in, const std::string& outPath,
                              ProgressLine* progress) {
    ConversionOutcome outcome;
    FileView view;
    const InputWatch watch(in);
    std::unique_ptr<HostedFile> file = openThroughPlugin(host, in, view);
    if (!file) {
        reportBreaches(host, in);
        outcome.failure = *view.error;
        outcome.kind = view.error->withoutPath();
        return outcome;
    }
    if (reportBreaches(host, in))
        return failedWith(in, "not converted: the plug-in broke the host protocol");
    if (platform::interruptReceived()) {
        outcome.result = ConversionResult::Interrupted;
        return outcome;
    }

    Converter converter(*file, host, in);
    if (!converter.chooseStreams()) {
        // Served nothing at all: doctor's walk tells why.
        if (!file->video() && !file->audio())
            if (std::optional<std::string> cause = whyNothingIsServed(in))
                return failedWith(in, "nothing to convert: " + *cause);
        outcome.failure = converter.failure();
        outcome.kind = converter.failureKind();
        return outcome;
    }
    OutputFile out(outPath);
    if (!out.create()) return failedToWrite(out);
    if (!converter.run(out, progress)) {  // out removes its temporary file
        if (converter.interrupted()) {
            outcome.result = ConversionResult::Interrupted;
        } else {
            outcome.failure = converter.failure();
            outcome.kind = converter.failureKind();
        }
        return outcome;
    }
    // What the AVI file lacks, by doctor's walk over the file and what the
    // plug-in serves of it; walked once the file is closed, so that the
    // walk's memory does not come on top of the plug-in's index.
    const inspect::EditorView served = editorViewOf(*file);
    file->close(&host.log());
    if (reportBreaches(host, in))
        return failedWith(in, "not converted: the plug-in broke the host protocol");
    std::vector<Loss> losses = lossesOf(served, in);
    if (std::optional<std::string> changed = watch.change(outPath + " was not written")) {
        outcome.failure = Failure::sentence(in, *changed);  // out removes its temporary file
        outcome.kind = "changed while it was read; its AVI file was not written";
        return outcome;
    }
    // Stopped while the file was looked at: nothing goes into place.
    if (platform::interruptReceived()) {
        outcome.result = ConversionResult::Interrupted;
        return outcome;
    }
    ConversionOutcome converted;
    converted.result = ConversionResult::Converted;
    converted.bytesWritten = out.size();
    converted.losses = std::move(losses);
    converted.line = convertedLine(in, outPath, converted);
    if (!out.commit()) return failedToWrite(out);
    return converted;
}

}  // namespace corvalin
