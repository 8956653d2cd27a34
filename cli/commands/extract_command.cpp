// corvalin extract: the streams written out as the host reads them, sample by
// sample: MP3 frames one after another, PCM as a WAV file, video frames one
// after another.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/byte_order.h"
#include "cli/commands/command_list.h"
#include "cli/commands/examine_file.h"
#include "cli/commands/opening.h"
#include "cli/host/sample_reader.h"
#include "cli/output/failure.h"
#include "cli/output/input_watch.h"
#include "cli/output/output_file.h"
#include "cli/output/progress_line.h"
#include "cli/platform/file_info.h"
#include "cli/platform/paths.h"
#include "cli/platform/terminal.h"
#include "host/windows_formats.h"
#include "riff/wav_header.h"

namespace corvalin {

namespace {

// The name of standard output among the files.
constexpr const char* StandardOutputName = "-";

// Below this much output a progress line would only flicker.
constexpr uint64_t ProgressThreshold = 16u << 20;

std::string extensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t separator = platform::lastSeparator(path);
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// One stream into one file. What goes before the samples (the WAV header) is
// made once the walk with null buffers has told how much data follows.
struct StreamJob {
    const char* what;  // "video" or "audio"
    Xsts* stream;
    std::string outPath;
    bool manyPerRead;
    bool wav = false;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
};

// Writes the stream into out, which the caller commits once every stream
// has arrived whole. False, with the reason said, when it did not.
bool runJob(const StreamJob& job, PluginHost& host, const std::string& path,
            const InputWatch& watch, OutputFile& out) {
    StreamReader reader(*job.stream, job.what, host.log());
    uint64_t total = 0;
    const int64_t reachable = reader.measureAll(job.manyPerRead, total);
    if (job.wav && total > MaxWavDataBytes) {
        complain(path + ": the audio is " + std::to_string(total) +
                 " bytes, more than a WAV file can hold");
        return false;
    }

    // The samples go out in pieces of about 1 MiB from the output's own
    // buffer, into a temporary file that becomes OUT only when complete.
    if (!out.create()) {
        complain(out.error());
        return false;
    }
    if (job.wav) {
        const std::vector<uint8_t> header =
            wavHeader(job.channels, job.sampleRate, job.bitsPerSample, uint32_t(total));
        out.write(header.data(), header.size());
    }

    uint64_t written = 0;
    int64_t reached = 0;
    {
        ProgressLine progress(std::string("extracting ") + job.what, total, ProgressThreshold);
        reached = reader.readAll(job.manyPerRead,
                                 [&](int64_t, const uint8_t* bytes, const SampleCounts& counts) {
                                     if (written + counts.bytes > total)
                                         return;  // the reads said more than the questions
                                     out.write(bytes, counts.bytes);
                                     written += counts.bytes;
                                     progress.advance(counts.bytes);
                                 });
    }
    if (job.wav && written % 2) out.write("", 1);
    if (written != total || reached != reachable) {
        complain(path + ": the " + job.what + " reads delivered " + std::to_string(written) +
                 " bytes, the plug-in's answers to the size questions promised " +
                 std::to_string(total));
        return false;
    }
    if (std::optional<std::string> changed = watch.change(
            job.outPath == StandardOutputName ? "what went to standard output is not what it held"
                                              : job.outPath + " was not written")) {
        complain(*changed);
        return false;
    }
    // A walk that a breach ended is named as the breach.
    if (reachable < reader.sampleCount() && host.log().failures().empty())
        complain(path + ": warning: the " + job.what + " stream ended at sample " +
                 std::to_string(reachable) + " of " + std::to_string(reader.sampleCount()) +
                 ", where the plug-in delivered no samples");
    return true;
}

// Why the plug-in serves no video (video true) or no audio, in doctor's words.
std::string whyNotServed(const std::string& path, bool video) {
    return whyStreamIsNotServed(path, video)
        .value_or(video ? "the plug-in serves no video stream"
                        : "the plug-in serves no audio stream");
}

// Why out may not be written by extract of path, or nothing: "-" is
// standard output, which must not be the terminal; a file is never the
// input, and one that exists is replaced only with --force.
std::optional<std::string> extractRefusal(const PluginHost& host, const std::string& path,
                                          const std::string& out, const char* option, bool force) {
    if (out == StandardOutputName)
        return platform::isTerminal(stdout)
                   ? std::optional<std::string>(
                         std::string(option) +
                         " - writes to standard output, which is the terminal here: send it to a "
                         "file or a program (corvalin extract FILE " +
                         option + " - > OUT)")
                   : std::nullopt;
    // The source named where the output belongs: extract --audio a.flv b.flv.
    if (!force && !platform::isFolder(out) && host.matchesSignature(out) &&
        !outputRefusal(path, out, true))
        return out + " is an FLV file; " + option +
               " names the file to write, after the file to read: corvalin extract FILE.flv " +
               option + (std::string(option) == "--audio" ? " OUT.mp3" : " OUT.raw") +
               " (--force replaces it)";
    return outputRefusal(path, out, force);
}

// What one output is to get, or why its stream cannot be written there.
struct JobPlan {
    std::optional<StreamJob> job;
    std::optional<Failure> refusal;
};

JobPlan videoJob(HostedFile& file, const FileView& view, const std::string& out) {
    const std::string& path = view.path;
    if (!view.video)
        return {std::nullopt,
                Failure::about(path, "no video to extract: " + whyNotServed(path, true))};
    // A raw file has no header of its own: a decoder has only the frames'
    // picture headers, which gave the plug-in no size.
    if (view.video->width <= 0 || view.video->height <= 0)
        complain(path +
                 ": warning: the picture size was not found in the video; the plug-in "
                 "serves it as " +
                 std::to_string(view.video->width) + "x" + std::to_string(view.video->height) +
                 ", which most decoders refuse");
    return {StreamJob{"video", file.videoStream(), out, false}, std::nullopt};
}

// MP3 frames to a file that is not .wav, PCM to a WAV file that is not .mp3.
JobPlan audioJob(HostedFile& file, const FileView& view, const std::string& out) {
    const std::string& path = view.path;
    auto refused = [&path](const std::string& reason) {
        return JobPlan{std::nullopt, Failure::about(path, reason)};
    };
    if (!view.audio) return refused("no audio to extract: " + whyNotServed(path, false));
    const std::string extension = extensionOf(out);
    const std::vector<uint8_t>& format = view.audio->format;
    const uint16_t tag = waveFormatTag(format);
    StreamJob job{"audio", file.audioStream(), out, !view.audio->isMp3};
    if (tag == format_constants::WaveFormatMpegLayer3) {
        if (extension == ".wav") return refused("the audio is MP3; write it to a .mp3 file");
    } else if (tag == format_constants::WaveFormatPcm) {
        if (extension == ".mp3") return refused("the audio is PCM; write it to a .wav file");
        job.wav = true;
        job.channels = readLittle16At(format, offsetof(WAVEFORMATEX, nChannels));
        job.sampleRate = readLittle32At(format, offsetof(WAVEFORMATEX, nSamplesPerSec));
        job.bitsPerSample = readLittle16At(format, offsetof(WAVEFORMATEX, wBitsPerSample));
        const uint16_t blockAlign = readLittle16At(format, offsetof(WAVEFORMATEX, nBlockAlign));
        const bool plain = (job.bitsPerSample == 8 || job.bitsPerSample == 16) &&
                           job.channels > 0 && blockAlign == job.channels * job.bitsPerSample / 8;
        if (!plain)
            return refused("the PCM format (" + std::to_string(job.channels) + " channels, " +
                           std::to_string(job.bitsPerSample) + " bits, blocks of " +
                           std::to_string(blockAlign) + " bytes) cannot be written as a WAV file");
    } else {
        return refused("the audio format 0x" + lowercaseHex({uint8_t(tag >> 8), uint8_t(tag)}) +
                       " can be written neither as MP3 nor as WAV");
    }
    return {job, std::nullopt};
}

// Every output whole on the disk before the first takes its name, so that a
// failure of either leaves both as they were. False, with the reason said,
// when one could not be finished or renamed.
bool putInPlace(const std::vector<std::unique_ptr<OutputFile>>& outputs) {
    for (const std::unique_ptr<OutputFile>& out : outputs) {
        if (out->finish()) continue;
        complain(out->error());
        return false;
    }
    for (const std::unique_ptr<OutputFile>& out : outputs) {
        if (out->commit()) continue;
        complain(out->error());
        return false;
    }
    return true;
}

}  // namespace

int runExtract(const Arguments& arguments) {
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    const std::string& path = arguments.files.front();
    // An output that is the input (by another name too) would be cut to
    // nothing before it is read; an existing output is replaced only with
    // --force.
    for (const auto& [out, option] :
         {std::pair{&arguments.videoOut, "--video"}, std::pair{&arguments.audioOut, "--audio"}}) {
        if (!*out) continue;
        if (std::optional<std::string> refused =
                extractRefusal(host, path, **out, option, arguments.force)) {
            complain(*refused);
            return ExitFailure;
        }
    }
    if (arguments.videoOut && arguments.audioOut && *arguments.videoOut == *arguments.audioOut) {
        complain("--video and --audio name the same file " + *arguments.videoOut);
        return ExitFailure;
    }
    FileView view;
    const InputWatch watch(path);
    std::unique_ptr<HostedFile> file = openThroughPlugin(host, path, view);
    if (!file) {
        reportProblems(view, host, path);
        return ExitFailure;
    }
    describeStreams(*file, false, host.log(), view);

    // Everything is checked before the first output file is made.
    std::vector<StreamJob> jobs;
    auto take = [&jobs](const JobPlan& plan) {
        if (plan.refusal) tell(*plan.refusal);
        if (plan.job) jobs.push_back(*plan.job);
        return !plan.refusal;
    };
    if (arguments.videoOut && !take(videoJob(*file, view, *arguments.videoOut)))
        return ExitFailure;
    if (arguments.audioOut && !take(audioJob(*file, view, *arguments.audioOut)))
        return ExitFailure;
    // Every output is written only when every stream arrived whole and the
    // plug-in kept the read protocol throughout: a failure leaves each OUT as
    // it was.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    bool complete = true;
    for (const StreamJob& job : jobs) {
        outputs.push_back(job.outPath == StandardOutputName
                              ? std::make_unique<OutputFile>(OutputFile::StandardOutput{})
                              : std::make_unique<OutputFile>(job.outPath));
        if (!runJob(job, host, path, watch, *outputs.back())) complete = false;
    }
    file->close(&host.log());
    const bool breached = !host.log().failures().empty();
    if (complete && !breached) complete = putInPlace(outputs);
    reportBreaches(host, path);
    if (complete && breached)
        complain(path + ": nothing extracted: the plug-in broke the read protocol");
    return complete && !breached ? ExitSuccess : ExitFailure;
}

}  // namespace corvalin
