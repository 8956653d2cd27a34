/*
 * Encodes a test tone with ffmpeg once per codec, then times ffmpeg's decoding of that file
 * against opening it and reading its whole sound through the plug-in's audio source. Every round
 * repeats all the measurements on the same file with a new FlvFileData. SoundReader does the
 * reading, and a second one, made after the whole read, times a jump to near the end. The times
 * and their ratios are gathered per round and printed as medians, and the file is then removed.
 */
#include "sound_contender.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/tag_scan.h"
#include "base/wide_text.h"
#include "child_process.h"
#include "sources/audio_source.h"
#include "timing.h"

namespace corvalin::bench {

namespace {

namespace fs = std::filesystem;

// rate goes into the text of ffmpeg's filter, and codec both names the encoder and makes the file
// name, so it must differ from entry to entry.
struct SoundFile {
    const char* name;
    const char* rate;
    const char* codec;
};

// Webcam recordings through a streaming server: Nellymoser at 8 kHz, Speex
// as Flash writes it, one 20 ms frame a tag.
constexpr SoundFile Files[] = {
    {"Nellymoser 8 kHz", "8000", "nellymoser"},
    {"Speex 16 kHz", "16000", "libspeex"},
};

// The signal is a 440 Hz tone whose loudness sinks to nothing every 3 s, with noise of at most
// 0.025 either way. Its peak stays below 0.425, so nothing clips.
bool encode(const SoundFile& file, double minutes, const fs::path& path) {
    std::string ignored;
    const std::string seconds = std::to_string(minutes * 60);
    return runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "aevalsrc=0.4*sin(2*PI*440*t)*sin(PI*t/3)+0.05*(random(0)-0.5):s=" +
                           std::string(file.rate) + ":d=" + seconds,
                       "-c:a", file.codec, "-f", "flv", path.string()},
                      ignored);
}

// The audio source as the input file hands it out, read as the editor reads
// it: a fifth of a second per read, the size asked first.
class SoundReader {
public:
    // When no source is handed out, both pointers stay null, and then samples() is 0 and read()
    // delivers nothing.
    explicit SoundReader(FlvFileData& data) {
        Xads* audio = nullptr;
        if (handOut<FlvAudioSource>(&audio, &data)) {
            owner_ = audio;
            stream_ = static_cast<Xsts*>(audio->findInterface(Xsts::id));
            stream_->getStreamInfo(info_);
            // At 8000 Hz this is 1600 samples. The lower bound of 1 keeps read() from asking for 0
            // samples at a rate below 5.
            perRead_ = std::max<uint32_t>(data.audioFormat.wfx.nSamplesPerSec / 5, 1);
        }
    }
    ~SoundReader() {
        if (owner_) owner_->release();
    }
    // A copy would release the same owner_ a second time.
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    int64_t samples() const { return stream_ ? info_.sampleCount : 0; }

    // Samples from start on, count of them; the samples delivered.
    int64_t read(int64_t start, int64_t count) {
        int64_t delivered = 0;
        while (stream_ && delivered < count) {
            uint32_t bytes = 0, got = 0;
            const auto asked = uint32_t(std::min<int64_t>(perRead_, count - delivered));
            // The call without a buffer asks only for the size; the second call fetches the
            // samples. Reading 4000 samples at 1600 per read takes 1600, 1600 and 800.
            stream_->readSamples(start + delivered, asked, nullptr, 0, &bytes, &got);
            // Without this exit, a stream that ends early or fails would keep the loop running for
            // ever.
            if (got == 0) break;
            if (bytes > buffer_.size()) buffer_.resize(bytes);
            stream_->readSamples(start + delivered, asked, buffer_.data(), uint32_t(buffer_.size()),
                                 &bytes, &got);
            delivered += got;
        }
        return delivered;
    }

private:
    Xunk* owner_ = nullptr;
    Xsts* stream_ = nullptr;
    StreamDescription info_{};
    uint32_t perRead_ = 1;
    std::vector<uint8_t> buffer_;
};

// 1.5 becomes "1.500 s" and 0.0123 becomes "12.30 ms".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value >= 1 ? "%.3f s" : "%.2f ms",
                  value >= 1 ? value : value * 1e3);
    return text;
}

}  // namespace

bool compareDecodedSound(const fs::path& folder, double minutes, int rounds) {
    bool ok = true;
    std::printf("\nThe sound the plug-in decodes, %.0f minutes each, %d rounds, medians\n", minutes,
                rounds);
    std::printf("%-18s %12s %12s %12s %12s %12s %12s %14s\n", "", "ffmpeg -f null", "open",
                "whole read", "open/ffmpeg", "read/ffmpeg", "both/ffmpeg", "read at the end");
    for (const SoundFile& file : Files) {
        const fs::path path = folder / (std::string(file.codec) + "-bench.flv");
        if (!encode(file, minutes, path)) {
            std::fprintf(stderr, "ffmpeg could not encode %s\n", path.c_str());
            ok = false;
            continue;
        }
        // Ratios are taken within a round, so that a slow spell of the machine weighs on both
        // sides. With ffmpeg at 2.0 s, open at 0.1 and read at 0.9, they are 0.05, 0.45 and 0.5.
        std::vector<double> ffmpeg, opening, reading, openRatio, readRatio, bothRatio, seeking;
        for (int round = 0; round < rounds; ++round) {
            std::string ignored;
            Clock::time_point start = Clock::now();
            const bool decoded = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1",
                                             "-i", path.string(), "-f", "null", "-"},
                                            ignored);
            const double reference = secondsSince(start);
            if (!decoded) ok = false;

            auto data = std::make_unique<FlvFileData>();
            // The path is converted before the clock starts, so only open itself is timed. Making
            // the reader below is likewise outside both timings.
            const std::wstring wide = fromUtf8(path.string());
            start = Clock::now();
            const OpenStatus status = open(*data, wide.c_str());
            const double opened = secondsSince(start);
            SoundReader reader(*data);
            start = Clock::now();
            const int64_t delivered = reader.read(0, reader.samples());
            const double read = secondsSince(start);
            // The test for 0 samples is needed because a file without sound would otherwise pass,
            // with 0 of 0 delivered.
            if (status != OpenStatus::Opened || reader.samples() == 0 ||
                delivered != reader.samples()) {
                std::fprintf(stderr, "%s: %lld of %lld samples read\n", path.c_str(),
                             (long long)delivered, (long long)reader.samples());
                ok = false;
            }
            // A fresh source, read a second's worth near the end: what
            // playing from there first costs.
            SoundReader fresh(*data);
            const int64_t rate = data->audioFormat.wfx.nSamplesPerSec;
            start = Clock::now();
            // For 10 minutes at 8000 Hz this starts at sample 4784000 of 4800000 and reads 8000.
            // The lower bound of 0 serves files shorter than two seconds.
            fresh.read(std::max<int64_t>(fresh.samples() - 2 * rate, 0), rate);
            seeking.push_back(secondsSince(start));

            ffmpeg.push_back(reference);
            opening.push_back(opened);
            reading.push_back(read);
            openRatio.push_back(opened / reference);
            readRatio.push_back(read / reference);
            bothRatio.push_back((opened + read) / reference);
        }
        std::printf("%-18s %12s %12s %12s %11.3f× %11.3f× %11.3f× %14s\n", file.name,
                    seconds(median(ffmpeg)).c_str(), seconds(median(opening)).c_str(),
                    seconds(median(reading)).c_str(), median(openRatio), median(readRatio),
                    median(bothRatio), seconds(median(seeking)).c_str());
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return ok;
}

}  // namespace corvalin::bench
