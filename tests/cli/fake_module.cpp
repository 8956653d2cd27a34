// Small stand-in modules that break the contract in one way each, or whose
// input changes under them, so that the tests can see corvalin notice. Built
// once for each FAKE_MODULE_FAULT:
//   1  the module does not export VDGetPluginInfo
//   2  the plug-in information record states the wrong size
//   3  every record is right, but readSamples accepts a buffer that is too
//      small (it delivers a truncated frame)
//   4  the video's format names no four-character code (BI_RGB)
//   5  the read of the second video frame fails (answers false)
//   6  every record and read is right, but the read of the first video
//      frame of a file FILE beside which lies FILE.interrupt first removes
//      that file and sends this process the signal whose number it holds:
//      an interrupt in the middle of a conversion, at a known place
//   7  the input file is cut to half its size after the third frame is read
//   8  the input file is written over with other bytes of the same length
//      after the third frame is read
//   9  the size question (a null buffer) for the second video frame answers
//      false, with the counts it would give
//  10  the read of the second video frame, into any buffer, delivers a byte
//      less than the size question said, and answers true
//  11  every record and read is right, and besides the video it serves
//      three million samples of 8-bit mono PCM; the first audio read of a
//      file FILE beside which lies FILE.interrupt sends the signal it
//      holds, as fault 6 does for the video; and a file whose name ends in
//      "refused.flv" is refused through the error callback, as the plug-in
//      tells the host why a file did not open
//  12  every answer for the second video frame says 2 samples, where 1 was
//      asked for
//  13  every answer for the second video frame says 4 GiB less 16 bytes,
//      more than one FLV tag can hold
//  14  an audio stream of 16-bit stereo PCM too, a second of it, whose
//      answers for the first samples say a byte more than their blocks hold
//  15  every record and read is right, and the video source hands out a
//      decoder: six frames (key frames 0 and 3, frame 2 empty) whose
//      pictures are 16x16 of one grey, 16 + 16 * the sample number, in 4:2:0
//      planar or RGB888 (not XRGB8888), frame 4 counted damaged; and an
//      audio source of PCM whose sound frames 2 and 5 are counted damaged.
//      Each decodeFrame is written as a line to the file FAKE_DECODER_LOG
//      names: the sample, the target, the byte count, whether it was a
//      preroll frame, whether the input was null, and whether the padding
//      after the bytes was left unzeroed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/wide_text.h"
#include "host/interfaces.h"
#include "host/windows_formats.h"

#ifndef FAKE_MODULE_FAULT
#error "FAKE_MODULE_FAULT must be 1 to 15"
#endif

namespace {

using namespace corvalin;

// Video frames of ten bytes each, taken from memory instead of the file: two,
// or eight for a file that changes in the middle.
constexpr uint32_t FrameSize = 10;
constexpr bool InputChanges = FAKE_MODULE_FAULT == 7 || FAKE_MODULE_FAULT == 8;
constexpr bool Decodes = FAKE_MODULE_FAULT == 15;
constexpr int64_t FrameCount = InputChanges ? 8 : Decodes ? 6 : 2;
// The decoder's frame: the one sample without bytes, and the one it counts
// damaged.
constexpr int64_t EmptyFrame = 2;
constexpr int64_t DamagedFrame = 4;
constexpr int64_t FramePosition(int64_t sample) { return 100 + sample * FrameSize; }

std::string inputPath;  // as open was given it
int framesRead = 0;

// What another program does to the input while it is read.
void changeTheInput() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const uintmax_t size = fs::file_size(inputPath, ignored);
    if (FAKE_MODULE_FAULT == 7) {
        fs::resize_file(inputPath, size / 2, ignored);
        return;
    }
    const fs::file_time_type before = fs::last_write_time(inputPath, ignored);
    {
        std::fstream file(inputPath, std::ios::in | std::ios::out | std::ios::binary);
        const std::string other(size_t(size), '\x55');
        file.write(other.data(), std::streamsize(other.size()));
    }
    // A writer comes seconds after the open; in the milliseconds this takes
    // the file system's coarse clock may not have moved on.
    fs::last_write_time(inputPath, before + std::chrono::seconds(1), ignored);
}

template <class Primary>
class Counted : public Primary {
public:
    virtual ~Counted() = default;
    int32_t CORVALIN_CALL addRef() override { return ++count_; }
    int32_t CORVALIN_CALL release() override {
        const int32_t count = --count_;
        if (count == 0) delete this;
        return count;
    }

private:
    int32_t count_ = 0;
};

// The signal FILE.interrupt asks for, once: the file goes as it is read.
void interruptIfAsked(const std::string& path) {
    const std::string marker = path + ".interrupt";
    std::FILE* file = std::fopen(marker.c_str(), "rb");
    if (!file) return;
    int signalNumber = 0;
    if (std::fscanf(file, "%d", &signalNumber) != 1) signalNumber = SIGINT;
    std::fclose(file);
    std::remove(marker.c_str());
    std::raise(signalNumber);
}

// The slots of a stream that every stand-in answers alike.
class PlainStream : public Counted<Xsts> {
public:
    int32_t CORVALIN_CALL getErrorMode() override { return 0; }
    void CORVALIN_CALL setErrorMode(int32_t) override {}
    bool CORVALIN_CALL isErrorModeSupported(int32_t mode) override { return mode == 0; }
    bool CORVALIN_CALL isVariableRate() override { return false; }
    int64_t CORVALIN_CALL timeToPosition(int64_t) override { return 0; }
    int64_t CORVALIN_CALL positionToTime(int64_t) override { return 0; }
};

class LyingVideo final : public PlainStream, public Xvds {
public:
    explicit LyingVideo(std::string path) : path_(std::move(path)) {}
    int32_t CORVALIN_CALL addRef() override { return PlainStream::addRef(); }
    int32_t CORVALIN_CALL release() override { return PlainStream::release(); }
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        if (id == Xvds::id) return static_cast<Xvds*>(this);
        if (id == Xsts::id || id == Xunk::id) return static_cast<Xsts*>(this);
        return nullptr;
    }
    void CORVALIN_CALL getStreamInfo(StreamDescription& out) override {
        out.rateNumerator = 25;
        out.rateDenominator = 1;
        out.sampleCount = FrameCount;
    }
    bool CORVALIN_CALL readSamples(int64_t start, uint32_t, void* buffer, uint32_t bufferSize,
                                   uint32_t* bytesRead, uint32_t* samplesRead) override {
        *bytesRead = FrameSize;
        *samplesRead = 1;
        if (Decodes) {
            *bytesRead = start == EmptyFrame ? 0 : FrameSize;
            if (buffer && bufferSize < *bytesRead) return false;
            if (buffer) std::memset(buffer, int(start), *bytesRead);
            return true;
        }
        if (FAKE_MODULE_FAULT == 5 && buffer && start == 1) return false;
        if (FAKE_MODULE_FAULT == 9 && !buffer && start == 1) return false;
        if (FAKE_MODULE_FAULT == 10 && buffer && start == 1) {
            *bytesRead = FrameSize - 1;
            std::memset(buffer, 0x5A, bufferSize < FrameSize - 1 ? bufferSize : FrameSize - 1);
            return true;
        }
        if (FAKE_MODULE_FAULT == 12 && start == 1) *samplesRead = 2;
        if (FAKE_MODULE_FAULT == 13 && start == 1) {
            *bytesRead = 0xFFFFFFF0u;
            return !buffer || bufferSize >= *bytesRead;
        }
        if (FAKE_MODULE_FAULT == 6 && buffer && start == 0) interruptIfAsked(path_);
        if (InputChanges && buffer && ++framesRead == 3) changeTheInput();
        if (buffer) std::memset(buffer, 0x5A, bufferSize < FrameSize ? bufferSize : FrameSize);
        return true;
    }
    const void* CORVALIN_CALL getFormat() override { return &format_; }
    int32_t CORVALIN_CALL getFormatSize() override { return sizeof format_; }

    void CORVALIN_CALL getVideoInfo(VideoDescription& out) override {
        out.videoFlags = 0;
        out.pictureWidth = 16;
        out.pictureHeight = 16;
        out.decoderModel = 1;
    }
    bool CORVALIN_CALL createDecoderModel(void**) override { return false; }
    bool CORVALIN_CALL createDecoder(void** out) override;
    void CORVALIN_CALL getSampleInfo(int64_t sample, SampleDescription& out) override {
        out.typeChar = isKey(sample) ? 'K' : ' ';
        out.frameType = isKey(sample) ? 0 : 1;
        out.bytePosition = FramePosition(sample);
    }
    bool CORVALIN_CALL isKey(int64_t sample) override {
        return sample == 0 || (Decodes && sample == 3);
    }
    int64_t CORVALIN_CALL frameForSample(int64_t sample) override { return sample; }
    int64_t CORVALIN_CALL sampleForFrame(int64_t frame) override { return frame; }
    int64_t CORVALIN_CALL realFrame(int64_t frame) override { return frame; }
    int64_t CORVALIN_CALL samplePosition(int64_t) override { return -1; }

private:
    std::string path_;
    BITMAPINFOHEADER format_{
        40, 16, 16, 1, 24, FAKE_MODULE_FAULT == 4 ? 0 : format_constants::FourCcFlv1,
        0,  0,  0,  0, 0};
};

// Silent PCM, as many samples a read as asked for: three million samples of
// 8-bit mono at 8000 Hz, each byte 0x80, or with fault 14 a second of 16-bit
// stereo at 44100 Hz.
class PcmAudio final : public PlainStream, public Xads {
public:
    explicit PcmAudio(std::string path) : path_(std::move(path)) {}
    int32_t CORVALIN_CALL addRef() override { return PlainStream::addRef(); }
    int32_t CORVALIN_CALL release() override { return PlainStream::release(); }
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        if (id == Xads::id) return static_cast<Xads*>(this);
        if (id == Xsts::id || id == Xunk::id) return static_cast<Xsts*>(this);
        return nullptr;
    }
    void CORVALIN_CALL getAudioInfo(void*) override {}
    void CORVALIN_CALL getStreamInfo(StreamDescription& out) override {
        out.rateNumerator = format_.nAvgBytesPerSec;
        out.rateDenominator = format_.nBlockAlign;
        out.sampleCount = Blocks;
    }
    bool CORVALIN_CALL readSamples(int64_t start, uint32_t count, void* buffer, uint32_t bufferSize,
                                   uint32_t* bytesRead, uint32_t* samplesRead) override {
        const uint32_t samples =
            start >= Blocks ? 0 : uint32_t(std::min<int64_t>(count, Blocks - start));
        *samplesRead = samples;
        *bytesRead =
            samples * format_.nBlockAlign + (FAKE_MODULE_FAULT == 14 && start == 0 ? 1 : 0);
        if (!buffer) return true;
        if (bufferSize < *bytesRead) return false;
        if (!interruptChecked_) {
            interruptChecked_ = true;
            interruptIfAsked(path_);
        }
        std::memset(buffer, Wide ? 0 : 0x80, *bytesRead);
        return true;
    }
    const void* CORVALIN_CALL getFormat() override { return &format_; }
    int32_t CORVALIN_CALL getFormatSize() override { return sizeof format_; }

private:
    static constexpr bool Wide = FAKE_MODULE_FAULT == 14;
    static constexpr int64_t Blocks = Wide ? 44100 : 3000000;

    std::string path_;
    bool interruptChecked_ = false;
    WAVEFORMATEX format_ =
        Wide ? WAVEFORMATEX{format_constants::WaveFormatPcm, 2, 44100, 176400, 4, 16, 0}
             : WAVEFORMATEX{format_constants::WaveFormatPcm, 1, 8000, 8000, 1, 8, 0};
};

// What the decoder counts damaged, or the audio source.
class FakeDamage : public Cdmg {
public:
    FakeDamage(uint64_t count, int64_t sample, int64_t offset)
        : count_(count), sample_(sample), offset_(offset) {}
    uint64_t CORVALIN_CALL damagedCount() override { return met_ ? count_ : 0; }
    int64_t CORVALIN_CALL firstDamagedSample() override { return met_ ? sample_ : -1; }
    int64_t CORVALIN_CALL firstDamagedOffset() override { return met_ ? offset_ : -1; }

protected:
    ~FakeDamage() = default;
    bool met_ = false;  // set once the damage has been decoded

private:
    uint64_t count_;
    int64_t sample_;
    int64_t offset_;
};

class PaintingDecoder final : public Counted<Xvde>, public FakeDamage {
public:
    PaintingDecoder() : FakeDamage(1, DamagedFrame, FramePosition(DamagedFrame)) {
        const char* log = std::getenv("FAKE_DECODER_LOG");
        if (log) log_ = std::fopen(log, "a");
        paint(0);
    }
    ~PaintingDecoder() override {
        if (log_) std::fclose(log_);
    }
    int32_t CORVALIN_CALL addRef() override { return Counted<Xvde>::addRef(); }
    int32_t CORVALIN_CALL release() override { return Counted<Xvde>::release(); }
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        if (id == Xvde::id || id == Xunk::id) return static_cast<Xvde*>(this);
        if (id == Cdmg::id) return static_cast<Cdmg*>(this);
        return nullptr;
    }
    const void* CORVALIN_CALL decodeFrame(const void* input, uint32_t byteCount, bool isPreroll,
                                          int64_t sampleNumber, int64_t targetFrame) override {
        const auto* bytes = static_cast<const uint8_t*>(input);
        bool unzeroed = false;
        for (uint32_t i = 0; bytes && byteCount && i < Padding; ++i)
            unzeroed = unzeroed || bytes[byteCount + i] != 0;
        if (log_)
            std::fprintf(log_, "%lld %lld %u %d %d %d\n", (long long)sampleNumber,
                         (long long)targetFrame, byteCount, int(isPreroll), int(!input),
                         int(unzeroed));
        if (bytes && byteCount) paint(uint8_t(16 + 16 * bytes[0]));
        if (sampleNumber == DamagedFrame) met_ = true;
        return pixmap_.data;
    }
    uint32_t CORVALIN_CALL decodePadding() override { return Padding; }
    void CORVALIN_CALL reset() override {}
    bool CORVALIN_CALL isFrameBufferValid() override { return true; }
    const Pixmap& CORVALIN_CALL frameBuffer() override { return pixmap_; }
    bool CORVALIN_CALL setTargetFormat(int32_t format, bool dibAlignment) override {
        if (format == pixel_format::DecoderChoice) format = pixel_format::Yuv420Planar;
        if (format != pixel_format::Yuv420Planar && format != pixel_format::Rgb888) return false;
        pixmap_ = {};
        pixmap_.w = Side;
        pixmap_.h = Side;
        pixmap_.format = format;
        if (format == pixel_format::Rgb888) {
            // A bottom-up bitmap with dibAlignment: data at the top row, the last in memory.
            pixmap_.data = dibAlignment ? &rgb_[(Side - 1) * Side * 3] : rgb_;
            pixmap_.pitch = dibAlignment ? -Side * 3 : Side * 3;
        } else {
            pixmap_.data = luma_;
            pixmap_.pitch = Side;
            pixmap_.data2 = cb_;
            pixmap_.pitch2 = Side / 2;
            pixmap_.data3 = cr_;
            pixmap_.pitch3 = Side / 2;
        }
        return true;
    }
    bool CORVALIN_CALL setDecompressedFormat(const void*) override { return false; }
    bool CORVALIN_CALL isDecodable(int64_t) override { return true; }
    const void* CORVALIN_CALL frameBufferBase() override { return pixmap_.data; }

private:
    static constexpr int32_t Side = 16;
    static constexpr uint32_t Padding = 8;
    void paint(uint8_t grey) {
        std::memset(luma_, grey, sizeof luma_);
        std::memset(cb_, 128, sizeof cb_);
        std::memset(cr_, 128, sizeof cr_);
        std::memset(rgb_, grey, sizeof rgb_);
    }
    std::FILE* log_ = nullptr;
    Pixmap pixmap_{};
    uint8_t luma_[Side * Side];
    uint8_t cb_[Side * Side / 4];
    uint8_t cr_[Side * Side / 4];
    uint8_t rgb_[Side * Side * 3];
};

bool CORVALIN_CALL LyingVideo::createDecoder(void** out) {
    *out = nullptr;
    if (!Decodes) return false;
    auto* decoder = new PaintingDecoder;
    decoder->addRef();
    *out = static_cast<Xvde*>(decoder);
    return true;
}

// 8000 Hz mono 16-bit PCM, one second, in sound frames of 160 samples.
class DamagedSound final : public PlainStream, public Xads, public FakeDamage {
public:
    static constexpr int64_t Samples = 8000;
    static constexpr int64_t FrameSamples = 160;
    DamagedSound() : FakeDamage(2, 2 * FrameSamples, 7000) {}
    int32_t CORVALIN_CALL addRef() override { return Counted<Xsts>::addRef(); }
    int32_t CORVALIN_CALL release() override { return Counted<Xsts>::release(); }
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        if (id == Xads::id) return static_cast<Xads*>(this);
        if (id == Cdmg::id) return static_cast<Cdmg*>(this);
        if (id == Xsts::id || id == Xunk::id) return static_cast<Xsts*>(this);
        return nullptr;
    }
    void CORVALIN_CALL getStreamInfo(StreamDescription& out) override {
        out.rateNumerator = 8000;
        out.rateDenominator = 1;
        out.sampleCount = Samples;
    }
    bool CORVALIN_CALL readSamples(int64_t start, uint32_t count, void* buffer, uint32_t bufferSize,
                                   uint32_t* bytesRead, uint32_t* samplesRead) override {
        const int64_t left = start < 0 || start >= Samples ? 0 : Samples - start;
        const uint32_t samples = uint32_t(count < left ? count : left);
        *samplesRead = samples;
        *bytesRead = samples * 2;
        if (!buffer) return true;
        if (bufferSize < *bytesRead) return false;
        std::memset(buffer, 0, *bytesRead);
        // The damage is met once the sound past its first frame is read.
        if (start + samples > 2 * FrameSamples) met_ = true;
        return true;
    }
    const void* CORVALIN_CALL getFormat() override { return &format_; }
    int32_t CORVALIN_CALL getFormatSize() override { return sizeof format_; }
    void CORVALIN_CALL getAudioInfo(void*) override {}

private:
    WAVEFORMATEX format_{format_constants::WaveFormatPcm, 1, 8000, 16000, 2, 16, 0};
};

class FakeFile final : public Counted<Xifl> {
public:
    explicit FakeFile(const DriverContext* context) : context_(context) {}
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        return id == Xifl::id || id == Xunk::id ? this : nullptr;
    }
    bool CORVALIN_CALL promptOptions(HostWindow, InputOptions** out) override {
        *out = nullptr;
        return false;
    }
    bool CORVALIN_CALL createOptions(const void*, uint32_t, InputOptions** out) override {
        *out = nullptr;
        return false;
    }
    void CORVALIN_CALL open(const wchar_t* path, InputOptions*) override {
        path_ = toUtf8(path);
        inputPath = path_;
        if (FAKE_MODULE_FAULT == 11 && path_.ends_with("refused.flv") && context_ &&
            context_->errorCallback)
            context_->errorCallback->setError("The fake module refuses %ls", path);
    }
    bool CORVALIN_CALL append(const wchar_t*) override { return false; }
    void CORVALIN_CALL showInfo(HostWindow) override {}
    bool CORVALIN_CALL getVideoSource(int32_t index, Xvds** out) override {
        *out = nullptr;
        if (index != 0) return false;
        *out = new LyingVideo(path_);
        (*out)->addRef();
        return true;
    }
    bool CORVALIN_CALL getAudioSource(int32_t index, Xads** out) override {
        *out = nullptr;
        if (index != 0) return false;
        if (Decodes) {
            *out = new DamagedSound;
        } else if (FAKE_MODULE_FAULT == 11 || FAKE_MODULE_FAULT == 14) {
            *out = new PcmAudio(path_);
        } else {
            return false;
        }
        (*out)->addRef();
        return true;
    }

private:
    const DriverContext* context_;
    std::string path_;
};

class FakeDriver final : public Counted<Xifd> {
public:
    explicit FakeDriver(const DriverContext* context) : context_(context) {}
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        return id == Xifd::id || id == Xunk::id ? this : nullptr;
    }
    int32_t CORVALIN_CALL detectSignature(const void*, int32_t, const void*, int32_t,
                                          int64_t) override {
        return -1;
    }
    bool CORVALIN_CALL createInputFile(uint32_t, Xifl** out) override {
        *out = new FakeFile(context_);
        (*out)->addRef();
        return true;
    }

private:
    const DriverContext* context_;
};

bool CORVALIN_CALL createFakeDriver(const DriverContext* context, Xifd** out) {
    *out = new FakeDriver(context);
    (*out)->addRef();
    return true;
}

const uint8_t signature[] = {'F', 0xFF, 'L', 0xFF, 'V', 0xFF, 0x01, 0xFF};

const InputDriverDefinition definition = {sizeof(InputDriverDefinition),
                                          1,
                                          0,
                                          sizeof signature,
                                          signature,
                                          L"*.flv",
                                          L"Fake (*.flv)|*.flv",
                                          L"Fake",
                                          createFakeDriver};

const PluginInfo info = {
#if FAKE_MODULE_FAULT == 2
    sizeof(PluginInfo) + 4,
#else
    sizeof(PluginInfo),
#endif
    L"Fake",
    L"Tests",
    L"Breaks the contract.",
    0x02070301,  // 2.7.3, build 1: not the version of the real module
    plugin_constants::PluginTypeInputDriver,
    0,
    plugin_constants::HostApiVersion,
    plugin_constants::HostApiVersion,
    plugin_constants::InputDriverApiVersion,
    plugin_constants::InputDriverApiVersion,
    &definition};

const PluginInfo* const pluginList[] = {&info, nullptr};

}  // namespace

#if FAKE_MODULE_FAULT == 1
CORVALIN_EXPORT const corvalin::PluginInfo* const* CORVALIN_CALL SomethingElse() {
    return pluginList;
}
#else
CORVALIN_EXPORT const corvalin::PluginInfo* const* CORVALIN_CALL VDGetPluginInfo() {
    return pluginList;
}
#endif
