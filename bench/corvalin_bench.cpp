// corvalin_bench: how long opening and reading a large FLV file takes next to
// the plain sequential read of the same file, and how much memory open holds.
//
// For each size it generates a file from the tags of a real one, warms the
// page cache, and then in every round measures side by side: a sequential
// read in 1 MiB pieces and one in pieces of the file layer's window, open,
// reading every sample of both streams the way the host does (a size query
// with a null buffer, then the read), open and those reads again through
// windows of other sizes, `corvalin extract --video` and `corvalin convert`
// as programs next to a copy of the file in 1 MiB pieces that, as their
// outputs are, is on the disk before it counts as done (the plain copy is
// shown too), `corvalin decode` next to ffmpeg decoding the same video (-threads 1 -flags +bitexact
// -idct simple -f null), and `ffprobe -count_packets` when it is installed; and the sound the plug-in
// decodes beside ffmpeg's decode (sound_contender.h). A second file of the same size with video
// frames larger than the read window shows what passing over bodies costs, and a copy of the first
// with one header zeroed a tenth of the way in what finding the tags again after it costs, next to
// the open of the whole file in each round. Ratios are taken within each round and their median is
// reported, so that the machine's drift over a run cancels out.
//
// A harness of our own rather than Google Benchmark: every figure here is a
// ratio between contenders measured back to back in the same round, plus a
// peak of heap bytes and the time of another program, and Google Benchmark
// measures each benchmark on its own and knows no ratios between them.
//
// The benchmark links the analysis and the sources directly, so that the
// counting allocator in heap_counter.cpp sees every byte open allocates; it
// creates the sources the way the input file hands them out.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/tag_scan.h"
#include "base/wide_text.h"
#include "batch_contender.h"
#include "child_process.h"
#include "convert_contender.h"
#include "decode_contender.h"
#include "doctor_contender.h"
#include "file_copy.h"
#include "flv_generator.h"
#include "heap_counter.h"
#include "silence_contender.h"
#include "sound_contender.h"
#include "sources/audio_source.h"
#include "sources/video_source.h"
#include "timing.h"

namespace corvalin::bench {
namespace {

namespace fs = std::filesystem;

constexpr double MiB = 1024.0 * 1024.0;
// Video tags of the large-frame file: four times the read window.
constexpr uint32_t LargeFrameBytes = 4 * FileStream::WindowCapacity;
// The piece size of the sequential read and of the copy: what `dd bs=1M`
// uses, and on this kind of machine the fastest plain read there is.
constexpr size_t PieceBytes = 1 << 20;
// The read windows open and the sample reads are measured with besides the
// file layer's own.
constexpr size_t WindowSizes[] = {256 * 1024, 512 * 1024, 1024 * 1024, 2048 * 1024};

// The targets of the performance issue, as ratios.
constexpr double OpenTarget = 1.3;
constexpr double OpenAim = 0.8;
constexpr double SamplesTarget = 2.0;
constexpr double FfprobeTarget = 6.0;
constexpr double ExtractTarget = 1.3;
constexpr double LinearityTarget = 0.15;
constexpr double ConvertTarget = 1.5;
constexpr double ConvertAim = 1.1;

struct Options {
    std::vector<uint64_t> sizes;
    int rounds = 5;
    fs::path source = CORVALIN_DEMO_FLV;
    fs::path folder;
    bool encodeSource = false;
    bool keep = false;
    bool check = false;
    // The corvalin executables whose extract and convert are timed; the one
    // built with the benchmark unless --program names others.
    std::vector<fs::path> programs;
    // convert --to over a folder of this many small files and three large
    // ones of batchLargeBytes; 0 leaves it out.
    int batchFiles = 200;
    uint64_t batchLargeBytes = 20'000'000;
    // The long Nellymoser and Speex files of the decoded sound, in minutes;
    // 0 leaves them out.
    double soundMinutes = 60;
};

std::string describeSize(uint64_t bytes) {
    char text[32];
    if (bytes >= 1000000000)
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

std::string describeTime(double seconds) {
    char text[32];
    if (seconds >= 1.0)
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    else
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    return text;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// 10M, 100M, 1G, 4.5M: decimal units, as file sizes are spoken of.
bool parseSize(const std::string& text, uint64_t& bytes) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    double unit = 1;
    if (*end == 'k' || *end == 'K')
        unit = 1e3, ++end;
    else if (*end == 'm' || *end == 'M')
        unit = 1e6, ++end;
    else if (*end == 'g' || *end == 'G')
        unit = 1e9, ++end;
    if (*end != '\0' || !(value > 0)) return false;
    bytes = uint64_t(value * unit);
    return bytes > 0;
}

std::string describeWindow(size_t bytes) {
    char text[32];
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        std::snprintf(text, sizeof text, "%zu MiB", bytes >> 20);
    else
        std::snprintf(text, sizeof text, "%zu KiB", bytes >> 10);
    return text;
}

// The plain sequential read every figure is measured against: what `dd`
// does, in pieces of the buffer's size, into that one buffer.
uint64_t readSequentially(const fs::path& path, std::vector<uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        total += uint64_t(got);
    }
    ::close(fd);
    return total;
}

// A copy of path at copy with the first 8 bytes of one header zero, as a
// write that failed leaves them: that of the first video tag a tenth of the
// way in. False when the copy cannot be made or there is no such tag. The
// copy is written in pieces as the file itself was: a copy the system makes
// by its own means (copy_file_range) can be slower to read back from its
// cache, by a fifth of open on this machine.
bool copyWithAZeroedHeader(const fs::path& path, const fs::path& copy,
                           std::vector<uint8_t>& buffer) {
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    if (error || copyInPieces(path, copy, buffer) != size) return false;
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t head[11];
    for (uint64_t position = 13; position + sizeof head <= size;) {
        file.seekg(std::streamoff(position));
        if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return false;
        if (position >= size / 10 && head[0] == 9) {
            const char zeros[8] = {};
            file.seekp(std::streamoff(position));
            return bool(file.write(zeros, sizeof zeros));
        }
        position += 15 + (uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3]);
    }
    return false;
}

struct OpenResult {
    std::unique_ptr<FlvFileData> data;
    double seconds = 0;
    size_t peakHeapBytes = 0;  // above what was held before open
    OpenStatus status = OpenStatus::Opened;
};

// Opens path through read windows of window bytes.
OpenResult openTimed(const fs::path& path, size_t window = FileStream::WindowCapacity) {
    OpenResult result;
    result.data = std::make_unique<FlvFileData>();
    if (window != FileStream::WindowCapacity) result.data->file.setWindowCapacity(window);
    const std::wstring widePath = fromUtf8(path.string());
    const size_t before = heapBytesNow();
    resetHeapPeak();
    const Clock::time_point start = Clock::now();
    result.status = open(*result.data, widePath.c_str());
    result.seconds = secondsSince(start);
    result.peakHeapBytes = heapBytesPeak() - before;
    return result;
}

uint64_t indexBytes(const FlvFileData& data) {
    return 16 * (data.videoTags.size() + data.audioTags.size()) + 12 * data.mp3Frames.size() +
           8 * data.audioTagStart.size();
}

uint64_t scannedVideoTags(const FlvFileData& data) {
    return uint64_t(std::count_if(
        data.videoTags.begin(), data.videoTags.end(),
        [](const TagEntry& e) { return e.sizeAndFlags != 0 || e.payloadOffset != 0; }));
}

struct SampleTotals {
    uint64_t videoSamples = 0;
    uint64_t videoBytes = 0;
    uint64_t audioSamples = 0;
    uint64_t audioBytes = 0;
    bool refused = false;  // a read answered false although the buffer was large enough
    friend bool operator==(const SampleTotals&, const SampleTotals&) = default;
};

// The sources of one opened file, as the input file hands them out, and the
// host's way of reading one sample: ask for the size, make room, read.
class HostReader {
public:
    explicit HostReader(FlvFileData& data) {
        Xvds* video = nullptr;
        Xads* audio = nullptr;
        if (handOut<FlvVideoSource>(&video, &data)) {
            video_ = static_cast<Xsts*>(video->findInterface(Xsts::id));
            videoOwner_ = video;
        }
        if (handOut<FlvAudioSource>(&audio, &data)) {
            audio_ = static_cast<Xsts*>(audio->findInterface(Xsts::id));
            audioOwner_ = audio;
        }
        if (video_) video_->getStreamInfo(videoInfo_);
        if (audio_) audio_->getStreamInfo(audioInfo_);
        buffer_.resize(64 * 1024);
    }
    ~HostReader() {
        if (videoOwner_) videoOwner_->release();
        if (audioOwner_) audioOwner_->release();
    }
    HostReader(const HostReader&) = delete;
    HostReader& operator=(const HostReader&) = delete;

    // Both streams in presentation order, one sample of whichever stream is
    // behind at a time: the way the host reads while it plays or saves.
    SampleTotals readInterleaved() {
        SampleTotals totals;
        const int64_t videoCount = video_ ? videoInfo_.sampleCount : 0;
        const int64_t audioCount = audio_ ? audioInfo_.sampleCount : 0;
        const double videoStep = step(videoInfo_);
        const double audioStep = step(audioInfo_);
        int64_t v = 0, a = 0;
        while (v < videoCount || a < audioCount) {
            const bool videoNext =
                a >= audioCount || (v < videoCount && v * videoStep <= a * audioStep);
            if (videoNext)
                readOne(video_, v++, totals.videoSamples, totals.videoBytes, totals.refused);
            else
                readOne(audio_, a++, totals.audioSamples, totals.audioBytes, totals.refused);
        }
        return totals;
    }

    // Every video sample, then every audio sample.
    SampleTotals readStreamByStream() {
        SampleTotals totals;
        for (int64_t v = 0; video_ && v < videoInfo_.sampleCount; ++v)
            readOne(video_, v, totals.videoSamples, totals.videoBytes, totals.refused);
        for (int64_t a = 0; audio_ && a < audioInfo_.sampleCount; ++a)
            readOne(audio_, a, totals.audioSamples, totals.audioBytes, totals.refused);
        return totals;
    }

private:
    static double step(const StreamDescription& info) {
        return info.rateNumerator == 0 ? 0 : double(info.rateDenominator) / info.rateNumerator;
    }

    void readOne(Xsts* stream, int64_t sample, uint64_t& samples, uint64_t& bytes, bool& refused) {
        uint32_t size = 0, count = 0;
        stream->readSamples(sample, 1, nullptr, 0, &size, &count);
        if (size > buffer_.size()) buffer_.resize(size);
        if (!stream->readSamples(sample, 1, buffer_.data(), uint32_t(buffer_.size()), &size,
                                 &count))
            refused = true;
        samples += count;
        bytes += size;
    }

    Xsts* video_ = nullptr;
    Xsts* audio_ = nullptr;
    Xunk* videoOwner_ = nullptr;
    Xunk* audioOwner_ = nullptr;
    StreamDescription videoInfo_{};
    StreamDescription audioInfo_{};
    std::vector<uint8_t> buffer_;
};

struct ProbeResult {
    bool ran = false;
    double seconds = 0;
    uint64_t videoPackets = 0;
    uint64_t audioPackets = 0;
};

// ffprobe as a user would run it.
ProbeResult runFfprobe(const fs::path& path) {
    ProbeResult result;
    std::string output;
    const Clock::time_point start = Clock::now();
    const bool ran =
        runProgram({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                    "stream=codec_type,nb_read_packets", "-of", "csv=p=0", path.string()},
                   output);
    result.seconds = secondsSince(start);
    if (!ran) return result;
    result.ran = true;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            const uint64_t packets = std::strtoull(line.c_str() + comma + 1, nullptr, 10);
            if (line.compare(0, comma, "video") == 0) result.videoPackets = packets;
            if (line.compare(0, comma, "audio") == 0) result.audioPackets = packets;
        }
        at = end + 1;
    }
    return result;
}

// A source with larger frames than demo.flv's, encoded by ffmpeg: a minute
// of 25 fps Sorenson H.263 at 570 kbit/s and 128 kbit/s stereo MP3, about
// 1.4 KB per tag where demo.flv has 0.7 KB, as in web video of its day.
bool encodeSource(const fs::path& path) {
    std::string ignored;
    return runProgram({"ffmpeg",
                       "-nostdin",
                       "-v",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=480x360:rate=25",
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:sample_rate=44100",
                       "-t",
                       "60",
                       "-ac",
                       "2",
                       "-c:v",
                       "flv",
                       "-b:v",
                       "570k",
                       "-c:a",
                       "libmp3lame",
                       "-b:a",
                       "128k",
                       path.string()},
                      ignored);
}

struct SizeFigures {
    uint64_t fileBytes = 0;
    uint64_t scannedTags = 0;
    double openSeconds = 0;
};

class Benchmark {
public:
    explicit Benchmark(const Options& options)
        : options_(options), buffer_(PieceBytes), windowBuffer_(FileStream::WindowCapacity) {}

    // False when an answer was wrong; missed targets only count with --check
    // for the figures that do not depend on time.
    bool run() {
        std::string error;
        const OpenResult reference = openTimed(options_.source);
        if (reference.data->audioTags.empty() || reference.data->videoTags.empty()) {
            std::fprintf(stderr, "the source %s has no indexed audio or video\n",
                         options_.source.c_str());
            return false;
        }
        sourceMp3Frames_ = reference.data->mp3Frames.size();
        sourceAudioTags_ = reference.data->audioTags.size();

        std::printf(
            "Corvalin benchmark: tags of %s, %d rounds, medians; ratios are medians of the "
            "ratios within each round\n",
            options_.source.c_str(), options_.rounds);
        if (options_.programs.size() > 1)
            for (size_t p = 0; p < options_.programs.size(); ++p)
                std::printf("extract program %zu: %s\n", p + 1, options_.programs[p].c_str());
        bool ok = true;
        std::vector<SizeFigures> figures;
        for (uint64_t size : options_.sizes) {
            SizeFigures one;
            if (!runSize(size, one)) ok = false;
            figures.push_back(one);
        }
        reportLinearity(figures);
        if (options_.batchFiles > 0) {
            BatchRequest batch;
            batch.self = fs::read_symlink("/proc/self/exe");
            batch.program = options_.programs.front();
            batch.folder = options_.folder;
            batch.smallSource = CORVALIN_DEMO_FLV;
            batch.largeSource = options_.source;
            batch.smallFiles = options_.batchFiles;
            batch.largeBytes = options_.batchLargeBytes;
            batch.rounds = options_.rounds;
            if (!compareBatchWithSingles(batch, options_.check)) ok = false;
        }
        SilenceRequest silence;
        silence.self = fs::read_symlink("/proc/self/exe");
        silence.program = options_.programs.front();
        silence.folder = options_.folder;
        silence.source = CORVALIN_DEMO_FLV;
        if (!compareSilenceWithPlainSound(silence, options_.check)) ok = false;
        if (options_.soundMinutes > 0 &&
            !compareDecodedSound(options_.folder, options_.soundMinutes, options_.rounds))
            ok = false;
        return ok;
    }

private:
    bool generate(uint64_t size, uint32_t videoDataBytes, const std::string& name,
                  GeneratedFlv& made, fs::path& path) {
        path = options_.folder / name;
        std::string error;
        const GeneratorRequest request{options_.source, path, size, videoDataBytes};
        if (!generateFlv(request, made, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        readSequentially(path, buffer_);  // into the page cache
        return true;
    }

    // The times of open and of the interleaved sample reads through one
    // window size, and the highest peak of open's heap.
    struct WindowFigures {
        std::vector<double> openRatio, samplesRatio;
        std::vector<double> opening, samples;
        size_t peakHeap = 0;
    };

    bool runSize(uint64_t size, SizeFigures& figures) {
        GeneratedFlv made, madeLarge;
        fs::path path, largePath;
        const std::string stem = "bench-" + std::to_string(size);
        if (!generate(size, 0, stem + ".flv", made, path) ||
            !generate(size, LargeFrameBytes, stem + "-large-frames.flv", madeLarge, largePath))
            return false;
        const fs::path damagedPath = options_.folder / (stem + "-damaged.flv");
        if (!copyWithAZeroedHeader(path, damagedPath, buffer_)) {
            std::fprintf(stderr, "cannot damage a copy of %s\n", path.c_str());
            return false;
        }
        const fs::path copyPath = options_.folder / (stem + "-copy.raw");
        const fs::path extractPath = options_.folder / (stem + "-video.raw");

        std::vector<double> sequential, windowSequential, opening, interleaved, byStream, probing;
        std::vector<double> openRatio, openWindowRatio, interleavedRatio, byStreamRatio, probeRatio;
        std::vector<double> largeSequential, largeOpening, largeRatio;
        std::vector<double> damagedOpening, damagedRatio;
        uint64_t damagedVideoTags = 0, damagedAudioTags = 0;
        std::vector<double> copying, copyingToDisk;
        std::vector<std::vector<double>> extracting(options_.programs.size()),
            extractRatio(options_.programs.size()), extractPlainRatio(options_.programs.size());
        WindowFigures windows[std::size(WindowSizes)];
        // convert is compared with a copy of its own, next to it in the round,
        // which like convert's output is on the disk before it counts as done;
        // each program named is timed in turn.
        const size_t programs = options_.programs.size();
        std::vector<double> convertCopying;
        std::vector<std::vector<double>> converting(programs), convertRatio(programs);
        std::vector<uint64_t> convertPeak(programs, 0);
        const fs::path aviPath = options_.folder / (stem + ".avi");
        size_t peakHeap = 0;
        uint64_t index = 0, fetched = 0, fetches = 0, largeFetched = 0;
        bool ok = true;
        OpenResult last;
        ProbeResult probe;
        SampleTotals totals;
        for (int round = 0; round < options_.rounds; ++round) {
            Clock::time_point start = Clock::now();
            const uint64_t readBytes = readSequentially(path, buffer_);
            const double seq = secondsSince(start);
            if (readBytes != made.bytes) {
                std::fprintf(stderr, "sequential read got %llu of %llu bytes\n",
                             (unsigned long long)readBytes, (unsigned long long)made.bytes);
                ok = false;
            }
            // The same read in pieces of the file layer's window.
            double windowSeq = seq;
            if (windowBuffer_.size() != buffer_.size()) {
                start = Clock::now();
                readSequentially(path, windowBuffer_);
                windowSeq = secondsSince(start);
            }

            last = openTimed(path);
            // The same file with one header zeroed, right after it: the walk
            // reads garbage to near the end, goes back and finds the tags
            // again.
            {
                const OpenResult damaged = openTimed(damagedPath);
                damagedOpening.push_back(damaged.seconds);
                damagedRatio.push_back(damaged.seconds / last.seconds);
                damagedVideoTags = scannedVideoTags(*damaged.data);
                damagedAudioTags = damaged.data->audioTags.size();
            }
            const FlvFileData& data = *last.data;
            fetched = data.file.fetchedBytes();
            fetches = data.file.fetchCount();
            peakHeap = std::max(peakHeap, last.peakHeapBytes);
            index = indexBytes(data);

            HostReader reader(*last.data);
            start = Clock::now();
            totals = reader.readInterleaved();
            const double inter = secondsSince(start);
            start = Clock::now();
            const SampleTotals again = reader.readStreamByStream();
            const double streams = secondsSince(start);
            if (!(again == totals)) {
                std::fprintf(stderr, "the two reading orders delivered different totals\n");
                ok = false;
            }

            for (size_t w = 0; w < std::size(WindowSizes); ++w) {
                const OpenResult opened = openTimed(path, WindowSizes[w]);
                HostReader windowReader(*opened.data);
                start = Clock::now();
                const SampleTotals windowTotals = windowReader.readInterleaved();
                const double windowInter = secondsSince(start);
                if (!(windowTotals == totals)) {
                    std::fprintf(stderr, "reads through %s windows delivered other totals\n",
                                 describeWindow(WindowSizes[w]).c_str());
                    ok = false;
                }
                WindowFigures& figuresOf = windows[w];
                figuresOf.opening.push_back(opened.seconds);
                figuresOf.samples.push_back(windowInter);
                figuresOf.openRatio.push_back(opened.seconds / seq);
                figuresOf.samplesRatio.push_back(windowInter / seq);
                figuresOf.peakHeap = std::max(figuresOf.peakHeap, opened.peakHeapBytes);
            }

            start = Clock::now();
            const uint64_t copied = copyInPieces(path, copyPath, buffer_);
            const double copy = secondsSince(start);
            fs::remove(copyPath);
            // extract puts its output on the disk before the rename; the
            // copy it is judged against does as much.
            start = Clock::now();
            const uint64_t copiedToDisk = copyInPieces(path, copyPath, buffer_, true);
            const double copyToDisk = secondsSince(start);
            fs::remove(copyPath);
            if (copied != made.bytes || copiedToDisk != made.bytes) {
                std::fprintf(stderr, "the copies wrote %llu and %llu of %llu bytes\n",
                             (unsigned long long)copied, (unsigned long long)copiedToDisk,
                             (unsigned long long)made.bytes);
                ok = false;
            }
            copyingToDisk.push_back(copyToDisk);
            for (size_t p = 0; p < options_.programs.size(); ++p) {
                const fs::path& program = options_.programs[p];
                start = Clock::now();
                const uint64_t extracted = runExtract(program, path, extractPath);
                const double extract = secondsSince(start);
                fs::remove(extractPath);
                if (extracted != data.videoBytes) {
                    std::fprintf(stderr,
                                 "%s extract --video wrote %llu bytes, the video holds %llu\n",
                                 program.c_str(), (unsigned long long)extracted,
                                 (unsigned long long)data.videoBytes);
                    ok = false;
                }
                extracting[p].push_back(extract);
                extractRatio[p].push_back(extract / copyToDisk);
                extractPlainRatio[p].push_back(extract / copy);
            }

            probe = runFfprobe(path);

            // The conversion next to a plain copy, each into a fresh file, the
            // one first in even rounds, the other in odd ones: what the kernel
            // still has to write back from before weighs on whichever comes first.
            fs::remove(aviPath);
            uint64_t pairCopied = 0;
            double pairCopy = 0;
            std::vector<ConvertRun> converted(programs);
            auto runCopy = [&] {
                const Clock::time_point copyStart = Clock::now();
                pairCopied = copyInPieces(path, copyPath, buffer_, true);
                pairCopy = secondsSince(copyStart);
                fs::remove(copyPath);
            };
            // The programs take turns going first too.
            auto runConversions = [&] {
                for (size_t q = 0; q < programs; ++q) {
                    const size_t p = (q + size_t(round)) % programs;
                    converted[p] = runConvert(fs::read_symlink("/proc/self/exe"),
                                              options_.programs[p], path, aviPath);
                }
            };
            if (round % 2 == 0) {
                runCopy();
                runConversions();
            } else {
                runConversions();
                runCopy();
            }
            convertCopying.push_back(pairCopy);
            for (size_t p = 0; p < programs; ++p) {
                if (pairCopied != made.bytes || !converted[p].ok) {
                    std::fprintf(stderr, "the copy took %llu of %llu bytes; convert %s\n",
                                 (unsigned long long)pairCopied, (unsigned long long)made.bytes,
                                 converted[p].ok ? "succeeded" : "FAILED");
                    ok = false;
                }
                converting[p].push_back(converted[p].seconds);
                convertRatio[p].push_back(converted[p].seconds / pairCopy);
                convertPeak[p] = std::max(convertPeak[p], converted[p].peakResidentBytes);
            }

            start = Clock::now();
            readSequentially(largePath, buffer_);
            const double largeSeq = secondsSince(start);
            const OpenResult large = openTimed(largePath);
            largeFetched = large.data->file.fetchedBytes();
            if (!checkLarge(*large.data, madeLarge)) ok = false;

            sequential.push_back(seq);
            windowSequential.push_back(windowSeq);
            opening.push_back(last.seconds);
            interleaved.push_back(inter);
            byStream.push_back(streams);
            openRatio.push_back(last.seconds / seq);
            openWindowRatio.push_back(last.seconds / windowSeq);
            interleavedRatio.push_back(inter / seq);
            byStreamRatio.push_back(streams / seq);
            copying.push_back(copy);
            if (probe.ran) {
                probing.push_back(probe.seconds);
                probeRatio.push_back(probe.seconds / last.seconds);
            }
            largeSequential.push_back(largeSeq);
            largeOpening.push_back(large.seconds);
            largeRatio.push_back(large.seconds / largeSeq);
        }
        const FlvFileData& data = *last.data;
        if (!checkAnswers(last, made, totals, probe)) ok = false;

        const uint64_t scanned = scannedVideoTags(data);
        figures = {made.bytes, scanned + data.audioTags.size(), median(opening)};
        std::printf(
            "\n== %s file, %llu bytes: %llu video tags (+%llu empty frames), %llu audio "
            "tags, %llu MP3 frames\n",
            describeSize(made.bytes).c_str(), (unsigned long long)made.bytes,
            (unsigned long long)scanned, (unsigned long long)(data.videoTags.size() - scanned),
            (unsigned long long)data.audioTags.size(), (unsigned long long)data.mp3Frames.size());
        const std::string window = describeWindow(FileStream::WindowCapacity);
        std::printf("  %-44s %12s  %s\n", "", "median", "ratio");
        std::printf("  %-44s %12s  1.00\n", "sequential read, 1 MiB at a time",
                    describeTime(median(sequential)).c_str());
        std::printf("  %-44s %12s  %.2f x sequential\n",
                    ("sequential read, " + window + " at a time (window)").c_str(),
                    describeTime(median(windowSequential)).c_str(),
                    median(windowSequential) / median(sequential));
        const double open = median(openRatio);
        std::printf("  %-44s %12s  %.2f x sequential   target <= %.1f (aim %.1f): %s\n",
                    ("open, " + window + " windows").c_str(), describeTime(median(opening)).c_str(),
                    open, OpenTarget, OpenAim, verdict(open <= OpenTarget));
        std::printf("  %-44s %12s  %.2f x the read in %s pieces\n", "", "", median(openWindowRatio),
                    window.c_str());
        std::printf(
            "  %-44s %12s  %.2f x open of the whole file, %llu video and %llu audio "
            "tags\n",
            "open, a header zeroed a tenth of the way in",
            describeTime(median(damagedOpening)).c_str(), median(damagedRatio),
            (unsigned long long)damagedVideoTags, (unsigned long long)damagedAudioTags);
        if (damagedVideoTags + 1 != made.videoTags || damagedAudioTags != made.audioTags) {
            std::fprintf(stderr,
                         "wrong answer: the file with a zeroed header gave %llu video and %llu "
                         "audio tags, expected %llu and %llu\n",
                         (unsigned long long)damagedVideoTags, (unsigned long long)damagedAudioTags,
                         (unsigned long long)(made.videoTags - 1),
                         (unsigned long long)made.audioTags);
            ok = false;
        }
        const double inter = median(interleavedRatio);
        std::printf("  %-44s %12s  %.2f x sequential   target <= %.1f: %s\n",
                    "every sample, streams interleaved", describeTime(median(interleaved)).c_str(),
                    inter, SamplesTarget, verdict(inter <= SamplesTarget));
        std::printf("  %-44s %12s  %.2f x sequential\n", "every sample, one stream after the other",
                    describeTime(median(byStream)).c_str(), median(byStreamRatio));
        std::printf("  %-44s %12s  1.00\n", "copy, 1 MiB read + write at a time",
                    describeTime(median(copying)).c_str());
        std::printf("  %-44s %12s  %.2f x copy\n", "copy, then on the disk (fsync)",
                    describeTime(median(copyingToDisk)).c_str(),
                    median(copyingToDisk) / median(copying));
        for (size_t p = 0; p < options_.programs.size(); ++p) {
            const double extract = median(extractRatio[p]);
            const std::string label = options_.programs.size() == 1
                                          ? "corvalin extract --video, the program"
                                          : "extract --video, program " + std::to_string(p + 1);
            std::printf("  %-44s %12s  %.2f x copy on the disk (%.2f x copy)  target <= %.1f: %s\n",
                        label.c_str(), describeTime(median(extracting[p])).c_str(), extract,
                        median(extractPlainRatio[p]), ExtractTarget,
                        verdict(extract <= ExtractTarget));
        }
        if (!probeRatio.empty()) {
            const double ratio = median(probeRatio);
            std::printf("  %-44s %12s  %.1f x open          target >= %.0f: %s\n",
                        "ffprobe -count_packets", describeTime(median(probing)).c_str(), ratio,
                        FfprobeTarget, verdict(ratio >= FfprobeTarget));
        } else {
            std::printf("  %-44s %12s\n", "ffprobe -count_packets", "not installed");
        }
        const double limit = 2.0 * double(index) + 8 * MiB;
        const bool memoryMet = double(peakHeap) <= limit;
        std::printf(
            "  %-44s %9.1f MiB  %.2f x index of %.1f MiB; limit 2 x index + 8 MiB = %.1f "
            "MiB: %s\n",
            "open, peak heap", double(peakHeap) / MiB, double(peakHeap) / double(index),
            double(index) / MiB, limit / MiB, verdict(memoryMet));
        std::printf("  %-44s %8.1f %%    in %llu reads\n", "open, fetched of the file",
                    100.0 * double(fetched) / double(made.bytes), (unsigned long long)fetches);
        const double largeShare = double(largeFetched) / double(madeLarge.bytes);
        std::printf("  %-44s %12s  %.3f x its sequential read (%s); fetched %.2f %% of it\n",
                    ("open, file of " + describeWindow(LargeFrameBytes) + " video tags").c_str(),
                    describeTime(median(largeOpening)).c_str(), median(largeRatio),
                    describeTime(median(largeSequential)).c_str(), 100.0 * largeShare);
        std::printf(
            "  read windows: open and every sample interleaved, x the 1 MiB read; peak heap "
            "of open\n");
        bool windowMemoryMet = true;
        for (size_t w = 0; w < std::size(WindowSizes); ++w) {
            const WindowFigures& one = windows[w];
            const bool met = double(one.peakHeap) <= limit;
            windowMemoryMet = windowMemoryMet && met;
            std::printf("    %-8s open %10s %.2f x   samples %10s %.2f x   peak %5.1f MiB: %s\n",
                        describeWindow(WindowSizes[w]).c_str(),
                        describeTime(median(one.opening)).c_str(), median(one.openRatio),
                        describeTime(median(one.samples)).c_str(), median(one.samplesRatio),
                        double(one.peakHeap) / MiB, met ? "within the limit" : "OVER THE LIMIT");
        }
        if (!compareDoctorWithOpen(path, options_.rounds)) ok = false;
        if (!compareDecodeWithFfmpeg(path, options_.rounds)) ok = false;
        std::printf("  %-44s %12s  1.00\n", "copy, then on the disk (fsync)",
                    describeTime(median(convertCopying)).c_str());
        const double convertLimit = 2.0 * double(index) + 16 * MiB;
        bool convertMemoryMet = true;
        for (size_t p = 0; p < programs; ++p) {
            const double conversion = median(convertRatio[p]);
            const std::string label = programs == 1 ? "corvalin convert to AVI, as a process"
                                                    : "convert, program " + std::to_string(p + 1);
            std::printf("  %-44s %12s  %.2f x copy on the disk  target <= %.1f (aim %.1f): %s\n",
                        label.c_str(), describeTime(median(converting[p])).c_str(), conversion,
                        ConvertTarget, ConvertAim, verdict(conversion <= ConvertTarget));
            const bool met = double(convertPeak[p]) <= convertLimit;
            convertMemoryMet = convertMemoryMet && met;
            std::printf(
                "  %-44s %9.1f MiB  peak resident set of the process; limit 2 x index + 16 MiB "
                "= %.1f MiB: %s\n",
                programs == 1 ? "corvalin convert, memory"
                              : ("convert, program " + std::to_string(p + 1) + ", memory").c_str(),
                double(convertPeak[p]) / MiB, convertLimit / MiB, verdict(met));
        }
        if (probe.ran && !checkAvi(aviPath, data)) ok = false;
        fs::remove(aviPath);
        if (options_.check) {
            if (!memoryMet || !windowMemoryMet || !convertMemoryMet) ok = false;
            // Headers, the probe's bytes and the MP3 bodies between the frames:
            // after the first two fills of a whole window, a few kilobytes per
            // tag, far below the file.
            const uint64_t tags = madeLarge.videoTags + madeLarge.audioTags;
            const uint64_t allowance = 2 * FileStream::WindowCapacity + tags * 8 * 1024;
            if (largeFetched > allowance) {
                std::fprintf(stderr,
                             "open of the large-frame file fetched %llu bytes, more than "
                             "%llu\n",
                             (unsigned long long)largeFetched, (unsigned long long)allowance);
                ok = false;
            }
        }
        if (!options_.keep) {
            fs::remove(path);
            fs::remove(largePath);
            fs::remove(damagedPath);
        }
        return ok;
    }

    // corvalin extract FILE --video OUT as a user runs it: a process of its
    // own that loads the module. Returns the bytes it wrote, 0 when it failed.
    uint64_t runExtract(const fs::path& program, const fs::path& path, const fs::path& out) {
        std::string ignored;
        if (!runProgram({program.string(), "extract", path.string(), "--video", out.string()},
                        ignored))
            return 0;
        struct stat status;
        return ::stat(out.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
    }

    // The index must hold exactly what the generator wrote, and the reads
    // must deliver every byte of it.
    bool checkAnswers(const OpenResult& opened, const GeneratedFlv& made,
                      const SampleTotals& totals, const ProbeResult& probe) {
        const FlvFileData& data = *opened.data;
        bool ok = true;
        auto expect = [&](bool condition, const char* what, uint64_t got, uint64_t wanted) {
            if (condition) return;
            std::fprintf(stderr, "wrong answer: %s is %llu, expected %llu\n", what,
                         (unsigned long long)got, (unsigned long long)wanted);
            ok = false;
        };
        expect(opened.status == OpenStatus::Opened, "open's status", uint64_t(opened.status),
               uint64_t(OpenStatus::Opened));
        expect(scannedVideoTags(data) == made.videoTags, "the number of scanned video tags",
               scannedVideoTags(data), made.videoTags);
        expect(data.audioTags.size() == made.audioTags, "the number of audio tags",
               data.audioTags.size(), made.audioTags);
        const uint64_t frames = made.audioTags / sourceAudioTags_ * sourceMp3Frames_;
        expect(data.mp3Frames.size() == frames, "the number of MP3 frames", data.mp3Frames.size(),
               frames);
        uint64_t mp3Bytes = 0;
        for (const Mp3FrameEntry& frame : data.mp3Frames) mp3Bytes += frame.frameLength;
        expect(totals.videoSamples == data.videoTags.size(), "the video samples read",
               totals.videoSamples, data.videoTags.size());
        expect(totals.videoBytes == data.videoBytes, "the video bytes read", totals.videoBytes,
               data.videoBytes);
        expect(totals.audioSamples == data.mp3Frames.size(), "the audio samples read",
               totals.audioSamples, data.mp3Frames.size());
        expect(totals.audioBytes == mp3Bytes, "the audio bytes read", totals.audioBytes, mp3Bytes);
        expect(!totals.refused, "the number of refused reads", 1, 0);
        if (probe.ran &&
            (probe.videoPackets != made.videoTags || probe.audioPackets != made.audioTags))
            std::printf("  note: ffprobe counted %llu video and %llu audio packets\n",
                        (unsigned long long)probe.videoPackets,
                        (unsigned long long)probe.audioPackets);
        return ok;
    }

    // ffprobe must read the AVI file's packets as the non-empty video samples
    // and the MP3 frames.
    bool checkAvi(const fs::path& avi, const FlvFileData& data) {
        const ProbeResult probed = runFfprobe(avi);
        uint64_t nonEmpty = 0;
        for (const TagEntry& entry : data.videoTags)
            nonEmpty += (entry.sizeAndFlags & 0xFFFFFF) ? 1 : 0;
        if (probed.ran && probed.videoPackets == nonEmpty &&
            probed.audioPackets == data.mp3Frames.size())
            return true;
        std::fprintf(stderr,
                     "wrong answer for the AVI file: ffprobe %s %llu video and %llu audio "
                     "packets, expected %llu and %llu\n",
                     probed.ran ? "read" : "failed after", (unsigned long long)probed.videoPackets,
                     (unsigned long long)probed.audioPackets, (unsigned long long)nonEmpty,
                     (unsigned long long)data.mp3Frames.size());
        return false;
    }

    bool checkLarge(const FlvFileData& data, const GeneratedFlv& made) {
        if (scannedVideoTags(data) == made.videoTags && data.audioTags.size() == made.audioTags)
            return true;
        std::fprintf(stderr,
                     "wrong answer for the large-frame file: %llu video and %llu audio "
                     "tags, expected %llu and %llu\n",
                     (unsigned long long)scannedVideoTags(data),
                     (unsigned long long)data.audioTags.size(), (unsigned long long)made.videoTags,
                     (unsigned long long)made.audioTags);
        return false;
    }

    void reportLinearity(const std::vector<SizeFigures>& figures) {
        if (figures.size() < 2) return;
        std::printf("\nopen per tag:");
        double lowest = INFINITY, highest = 0;
        for (const SizeFigures& one : figures) {
            const double perTag = one.openSeconds / double(one.scannedTags);
            lowest = std::min(lowest, perTag);
            highest = std::max(highest, perTag);
            std::printf("  %s %.1f ns", describeSize(one.fileBytes).c_str(), perTag * 1e9);
        }
        const double spread = highest / lowest - 1;
        std::printf("; spread %.0f %%, target <= %.0f %%: %s\n", spread * 100,
                    LinearityTarget * 100, verdict(spread <= LinearityTarget));
    }

    const Options& options_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> windowBuffer_;
    uint64_t sourceMp3Frames_ = 0;
    uint64_t sourceAudioTags_ = 0;
};

void usage() {
    std::fprintf(stderr,
                 "usage: corvalin_bench [--sizes 10M,100M] [--large] [--rounds N]\n"
                 "                      [--source FILE | --encoded-source] [--folder DIR]\n"
                 "                      [--keep] [--check] [--program CORVALIN]\n"
                 "                      [--batch-files N] [--batch-large SIZE]\n"
                 "                      [--sound-minutes N]\n"
                 "  --large   adds the 1 GB file\n"
                 "  --source  the FLV file whose tags are repeated (default samples/demo.flv)\n"
                 "  --encoded-source\n"
                 "            repeats instead the tags of a minute of 570 kbit/s H.263 and\n"
                 "            128 kbit/s MP3 that ffmpeg encodes first, half as many tags per\n"
                 "            byte as demo.flv\n"
                 "  --program the corvalin executable whose extract and convert are timed,\n"
                 "            with the module beside it (default the one built with the\n"
                 "            benchmark); given again, each is timed in turn within every\n"
                 "            round\n"
                 "  --check   also fails when the peak memory of open or the bytes fetched for\n"
                 "            the large-frame file miss their targets (never the times)\n"
                 "  --batch-files N\n"
                 "            convert --to over a folder of N copies of samples/demo.flv and 3\n"
                 "            files of the source's tags (default 200; 0 leaves it out), next\n"
                 "            to the same files converted one by one\n"
                 "  --batch-large SIZE\n"
                 "            the size of those 3 files (default 20M)\n"
                 "  --sound-minutes N\n"
                 "            open and a whole read of a Nellymoser and a Speex file of N\n"
                 "            minutes that ffmpeg encodes first, next to ffmpeg decoding them\n"
                 "            (default 60; 0 leaves it out)\n");
}

bool parseOptions(int argc, char** argv, Options& options) {
    std::string sizes = "10M,100M";
    bool large = false;
    bool sourceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (argument == "--sizes") {
            const char* v = value();
            if (!v) return false;
            sizes = v;
        } else if (argument == "--large") {
            large = true;
        } else if (argument == "--rounds") {
            const char* v = value();
            if (!v || (options.rounds = std::atoi(v)) < 1) return false;
        } else if (argument == "--source") {
            const char* v = value();
            if (!v) return false;
            options.source = v;
            sourceGiven = true;
        } else if (argument == "--encoded-source") {
            options.encodeSource = true;
        } else if (argument == "--folder") {
            const char* v = value();
            if (!v) return false;
            options.folder = v;
        } else if (argument == "--keep") {
            options.keep = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--batch-files") {
            const char* v = value();
            if (!v || (options.batchFiles = std::atoi(v)) < 0) return false;
        } else if (argument == "--batch-large") {
            const char* v = value();
            if (!v || !parseSize(v, options.batchLargeBytes)) return false;
        } else if (argument == "--sound-minutes") {
            const char* v = value();
            if (!v || !((options.soundMinutes = std::atof(v)) >= 0)) return false;
        } else if (argument == "--program") {
            const char* v = value();
            if (!v) return false;
            options.programs.push_back(v);
        } else {
            return false;
        }
    }
    if (sourceGiven && options.encodeSource) return false;
    if (options.programs.empty()) options.programs.push_back(CORVALIN_PROGRAM);
    if (large) sizes += ",1G";
    for (size_t at = 0; at <= sizes.size();) {
        size_t end = sizes.find(',', at);
        if (end == std::string::npos) end = sizes.size();
        uint64_t bytes = 0;
        if (!parseSize(sizes.substr(at, end - at), bytes)) return false;
        options.sizes.push_back(bytes);
        at = end + 1;
    }
    return true;
}

}  // namespace
}  // namespace corvalin::bench

int main(int argc, char** argv) {
    using namespace corvalin::bench;
    if (argc > 2 && std::string(argv[1]) == "--measure-child") return measureChild(argv + 2);
    // Figures and failures appear in the order they happened.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A fixed threshold keeps malloc from raising it after the first large
    // block is freed; every open then gets fresh pages for its index, as the
    // first open in a host's process does, instead of reusing the last
    // round's.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage();
        return 2;
    }
    // A folder of our own in the temporary folder, gone when the run ends.
    bool madeFolder = false;
    if (options.folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "corvalin-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        options.folder = pattern;
        madeFolder = true;
    }
    bool ok = true;
    if (options.encodeSource) {
        options.source = options.folder / "encoded-source.flv";
        ok = encodeSource(options.source);
        if (!ok) std::fprintf(stderr, "ffmpeg could not encode %s\n", options.source.c_str());
    }
    Benchmark benchmark(options);
    ok = ok && benchmark.run();
    if (madeFolder && !options.keep) {
        std::error_code ignored;
        fs::remove_all(options.folder, ignored);
    }
    std::printf("\n%s\n", ok ? "benchmark: all answers right" : "benchmark: FAILED");
    return ok ? 0 : 1;
}
