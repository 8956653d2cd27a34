// The hostile-file tests reach the plug-in the way the editor does: the built
// module is loaded through its export, a driver is made with an error callback
// that records messages, and everything after that goes through the tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "cli/host/error_recorder.h"
#include "cli/host/module_loader.h"
#include "host/interfaces.h"
#include "support/flv_writer.h"

namespace corvalin::test {

// The create function of the one input driver the module registers; the
// module stays loaded for the whole test program.
inline CreateDriverFunction moduleCreateDriver() {
    static CreateDriverFunction create = [] {
        static LoadedModule module;
        std::string error;
        if (!module.load(fromUtf8(CORVALIN_MODULE_PATH), error)) {
            ADD_FAILURE() << error;
            return CreateDriverFunction{};
        }
        const PluginInfo* const* list = module.pluginList();
        if (!list || !list[0] || !list[0]->typeInfo) {
            ADD_FAILURE() << "the module registers no input driver";
            return CreateDriverFunction{};
        }
        return static_cast<const InputDriverDefinition*>(list[0]->typeInfo)->createDriver;
    }();
    return create;
}

// One reference the test holds on an object of the module.
template <class Table>
class Held {
public:
    Held() = default;
    explicit Held(Table* table) : table_(table) {}
    ~Held() { reset(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& other) noexcept : table_(other.table_) { other.table_ = nullptr; }

    void reset() {
        if (table_) table_->release();
        table_ = nullptr;
    }
    // Hands the reference over; the caller releases it.
    Table* take() {
        Table* table = table_;
        table_ = nullptr;
        return table;
    }
    Table* get() const { return table_; }
    Table* operator->() const { return table_; }
    Table** out() {
        reset();
        return &table_;
    }
    explicit operator bool() const { return table_ != nullptr; }

private:
    Table* table_ = nullptr;
};

// A driver and one input file opened through it.
class OpenedFile {
public:
    explicit OpenedFile(const std::wstring& path) {
        const CreateDriverFunction create = moduleCreateDriver();
        if (!create || !create(errors.context(), driver.out()) ||
            !driver->createInputFile(0, file.out())) {
            ADD_FAILURE() << "the module made no input file";
            return;
        }
        file->open(path.c_str(), nullptr);
    }
    // Sources go before the file, the file before the driver.
    ~OpenedFile() {
        video.reset();
        audio.reset();
        file.reset();
        driver.reset();
    }

    // Asks the file for both sources; each is null when the file has none.
    void takeSources() {
        if (file && !file->getVideoSource(0, video.out())) video.reset();
        if (file && !file->getAudioSource(0, audio.out())) audio.reset();
    }

    Xsts* videoStream() const {
        return video ? static_cast<Xsts*>(video->findInterface(Xsts::id)) : nullptr;
    }
    Xsts* audioStream() const {
        return audio ? static_cast<Xsts*>(audio->findInterface(Xsts::id)) : nullptr;
    }

    ErrorRecorder errors;
    Held<Xifd> driver;
    Held<Xifl> file;
    Held<Xvds> video;
    Held<Xads> audio;
};

inline StreamDescription streamInfo(Xsts* stream) {
    StreamDescription info{};
    stream->getStreamInfo(info);
    return info;
}

// One sample as the editor reads it: the size with a null buffer first, then
// a buffer of exactly that size. filler is what the buffer holds before.
struct ReadResult {
    bool answered = false;
    uint32_t bytes = 0;
    uint32_t samples = 0;
    Bytes data;
};

inline ReadResult readSample(Xsts* stream, int64_t start, uint32_t count = 1,
                             uint8_t filler = 0xEE) {
    ReadResult result;
    uint32_t bytes = 0, samples = 0;
    if (!stream->readSamples(start, count, nullptr, 0, &bytes, &samples)) return result;
    result.data.assign(bytes, filler);
    result.answered = stream->readSamples(start, count, result.data.data(), bytes,
                                          &result.bytes, &result.samples);
    return result;
}

inline SampleDescription sampleInfo(Xvds* video, int64_t sample) {
    SampleDescription info{};
    video->getSampleInfo(sample, info);
    return info;
}

// The bytes of content at position, as many as it still holds up to count.
inline Bytes bytesAt(const Bytes& content, uint64_t position, size_t count) {
    if (position >= content.size()) return {};
    const size_t available = std::min(count, static_cast<size_t>(content.size() - position));
    return Bytes(content.begin() + static_cast<std::ptrdiff_t>(position),
                 content.begin() + static_cast<std::ptrdiff_t>(position + available));
}

}  // namespace corvalin::test
