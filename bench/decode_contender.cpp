#include "decode_contender.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/host/plugin_host.h"
#include "host/interfaces.h"
#include "timing.h"

namespace corvalin::bench {

namespace {

// What the wrapper round libavcodec may cost over the library's own decode.
constexpr double DecodeTarget = 1.10;

// The size and digest of each picture of a framemd5 listing.
std::vector<std::string> digests(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t comma = line.rfind(',');
        comma = comma == std::string::npos ? comma : line.rfind(',', comma - 1);
        out.push_back(comma == std::string::npos ? line : line.substr(comma + 1));
    }
    return out;
}

// Whether the built module hands out a decoder for the file's video.
bool moduleDecodes(const std::filesystem::path& path) {
    PluginHost host;
    std::string error;
    if (!host.load(CORVALIN_MODULE_PATH, error)) return false;
    std::unique_ptr<HostedFile> file = host.open(path.string(), error);
    void* decoder = nullptr;
    const bool made = file->video() && file->video()->createDecoder(&decoder) && decoder;
    if (made) static_cast<Xvde*>(decoder)->release();
    file->close(nullptr);
    return made;
}

// The module's decoder over every video sample of the file, as the editor
// drives it when it saves: through the built module's interfaces, each
// sample read into a buffer with the padding the decoder asks for and handed
// over in order, the picture in the codec's own format (setTargetFormat 0),
// nothing digested. The time runs from the module's load to its input file's
// release, the open included, as ffmpeg's includes its reading of the file.
// Negative where something fails.
double decodeThroughModule(const std::filesystem::path& path) {
    const Clock::time_point start = Clock::now();
    PluginHost host;
    std::string error;
    if (!host.load(CORVALIN_MODULE_PATH, error)) return -1;
    std::unique_ptr<HostedFile> file = host.open(path.string(), error);
    void* made = nullptr;
    if (!file->video() || !file->videoStream() || !file->video()->createDecoder(&made) || !made) {
        file->close(nullptr);
        return -1;
    }
    auto* decoder = static_cast<Xvde*>(made);
    Xsts& stream = *file->videoStream();
    bool ok = decoder->setTargetFormat(0, false);
    StreamDescription info{};
    stream.getStreamInfo(info);
    const uint32_t padding = decoder->decodePadding();
    std::vector<uint8_t> buffer;
    for (int64_t sample = 0; ok && sample < info.sampleCount; ++sample) {
        uint32_t bytes = 0, samples = 0;
        ok = stream.readSamples(sample, 1, nullptr, 0, &bytes, &samples);
        if (!ok) break;
        if (bytes == 0) {
            decoder->decodeFrame(nullptr, 0, false, sample, sample);
            continue;
        }
        if (buffer.size() < size_t(bytes) + padding) buffer.resize(size_t(bytes) + padding);
        ok = stream.readSamples(sample, 1, buffer.data(), bytes, &bytes, &samples) &&
             decoder->decodeFrame(buffer.data(), bytes, false, sample, sample) != nullptr;
    }
    decoder->release();
    file->close(nullptr);
    return ok ? secondsSince(start) : -1;
}

double timed(const std::vector<std::string>& arguments, std::string& output, bool& ran) {
    output.clear();
    const Clock::time_point start = Clock::now();
    ran = runProgram(arguments, output);
    return secondsSince(start);
}

}  // namespace

bool compareDecodeWithFfmpeg(const std::filesystem::path& path, int rounds) {
    const std::vector<std::string> ffmpeg = {"ffmpeg", "-v",     "error",       "-threads",
                                             "1",      "-flags", "+bitexact",   "-idct",
                                             "simple", "-i",     path.string(), "-an"};
    std::vector<std::string> library = ffmpeg;
    library.insert(library.end(), {"-f", "null", "-"});
    std::vector<std::string> framemd5 = ffmpeg;
    framemd5.insert(framemd5.end(),
                    {"-fps_mode", "passthrough", "-f", "framemd5", "-pix_fmt", "yuv420p", "-"});
    const std::vector<std::string> ours = {CORVALIN_PROGRAM, "decode", path.string()};

    if (!moduleDecodes(path)) {
        std::printf("  %-44s %12s\n", "corvalin decode", "not run: the module offers no decoder");
        return true;
    }
    std::vector<double> decoding, nulling, digesting, wrapping, ratios, digestRatios, wrapRatios;
    bool ok = true;
    std::string output, theirs;
    for (int round = 0; round < rounds; ++round) {
        bool ran = false;
        // Each takes its turn to go first.
        const bool oursFirst = round % 2 == 0;
        double null = 0;
        if (!oursFirst) null = timed(library, output, ran);
        const double decode = timed(ours, output, ran);
        if (!ran) {
            std::fprintf(stderr, "corvalin decode %s failed\n", path.c_str());
            return false;
        }
        if (oursFirst) null = timed(library, theirs, ran);
        if (!ran) {
            std::printf("  %-44s %12s\n", "ffmpeg -f null", "not installed");
            return true;
        }
        const double digest = timed(framemd5, theirs, ran);
        const double wrapped = decodeThroughModule(path);
        if (wrapped < 0) {
            std::fprintf(stderr, "the module's decoder failed on %s\n", path.c_str());
            return false;
        }
        if (round == 0 && digests(output) != digests(theirs)) {
            std::fprintf(stderr, "corvalin decode %s: %zu pictures, not ffmpeg's %zu\n",
                         path.c_str(), digests(output).size(), digests(theirs).size());
            ok = false;
        }
        decoding.push_back(decode);
        nulling.push_back(null);
        digesting.push_back(digest);
        ratios.push_back(decode / null);
        digestRatios.push_back(decode / digest);
        wrapping.push_back(wrapped);
        wrapRatios.push_back(wrapped / null);
    }
    // The target is the wrapper's: the module's decoder as the editor drives
    // it, beside the library's own decode. corvalin decode does more than
    // -f null does (the picture copied out as 4:2:0 and digested), so it is
    // held against ffmpeg's framemd5, which does the same.
    const double ratio = median(wrapRatios);
    std::printf("  %-44s %9.2f ms  1.00\n", "ffmpeg -threads 1 ... -f null (video)",
                median(nulling) * 1e3);
    std::printf("  %-44s %9.2f ms  %.2f x ffmpeg -f null   target <= %.2f: %s\n",
                "the module's decoder, every sample", median(wrapping) * 1e3, ratio, DecodeTarget,
                ratio <= DecodeTarget ? "met" : "MISSED");
    std::printf("  %-44s %9.2f ms  %.2f x ffmpeg -f null\n", "corvalin decode, as a process",
                median(decoding) * 1e3, median(ratios));
    std::printf("  %-44s %9.2f ms  corvalin decode = %.2f x it\n",
                "ffmpeg -f framemd5 -pix_fmt yuv420p", median(digesting) * 1e3,
                median(digestRatios));
    return ok;
}

}  // namespace corvalin::bench
