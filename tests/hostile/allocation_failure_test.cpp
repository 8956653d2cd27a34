// Memory running out inside open, at every allocation open makes, and the
// memory open needs for files that claim more than they hold. The module is
// loaded as the editor loads it; the watch replaces operator new for the
// whole program, so it counts and fails the plug-in's own allocations.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/wide_text.h"
#include "cli/host/module_loader.h"
#include "host/interfaces.h"
#include "support/allocation_watch.h"
#include "support/flv_writer.h"

// g++ says it builds with AddressSanitizer one way, clang another.
#if defined(__SANITIZE_ADDRESS__)
#define CORVALIN_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALIN_LEAK_CHECKS 1
#endif
#endif
#if defined(CORVALIN_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace corvalin::test {
namespace {

// An error callback that allocates nothing, so that the watch counts only
// what the plug-in does.
class QuietErrorCallback final : public ErrorCallback {
public:
    void* CORVALIN_CALL lookupExtendedApi(const char*) override { return nullptr; }
    void CORVALIN_CDECL setError(const char* format, ...) override {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(last, sizeof last, format, arguments);
        va_end(arguments);
        ++messages;
    }
    void CORVALIN_CALL setErrorOutOfMemory() override {
        std::snprintf(last, sizeof last, "(out of memory)");
        ++messages;
    }
    uint32_t CORVALIN_CALL cpuFeatureFlags() override { return 0; }

    int messages = 0;
    char last[256] = {};
};

CreateDriverFunction moduleCreateDriver() {
    static LoadedModule module;
    static CreateDriverFunction create = [] {
        std::string error;
        if (!module.load(fromUtf8(CORVALIN_MODULE_PATH), error)) {
            ADD_FAILURE() << error;
            return CreateDriverFunction{};
        }
        const PluginInfo* const* list = module.pluginList();
        return static_cast<const InputDriverDefinition*>(list[0]->typeInfo)->createDriver;
    }();
    return create;
}

// A file that takes every allocating path of open: both codecs, an MP3 body
// larger than the first read buffer, and dropped frames that the timing
// analysis fills.
Bytes everyPathFile() {
    FlvWriter w;
    w.header();
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    for (int i = 0; i < 40; ++i) {
        if (i % 9 == 5) continue;  // a dropped frame
        w.videoTag(uint32_t(i) * 40, videoFlags(i % 10 == 0 ? 1 : 2, 2), h263Picture(320, 240, 200));
        Bytes body;
        for (int f = 0; f < (i == 20 ? 14 : 2); ++f) body.insert(body.end(), frame.begin(), frame.end());
        w.audioTag(uint32_t(i) * 40, audioFlags(2, 3, true, true), body);
    }
    return w.bytes();
}

struct OpenOutcome {
    int messages = 0;
    std::string message;
    bool video = false;
    bool audio = false;
    int64_t videoSamples = 0;
    int64_t audioSamples = 0;
    int64_t leftBehind = 0;  // blocks not released once everything is gone
    uint64_t allocationsInOpen = 0;
    bool failed = false;
};

// Makes an input file, opens path with the k-th allocation of open failing
// (none for k = 0), takes the sources, and releases everything again.
OpenOutcome openWithFailure(const std::wstring& path, uint64_t k) {
    OpenOutcome outcome;
    QuietErrorCallback callback;
    const DriverContext context{10, &callback};
    Xifd* driver = nullptr;
    if (!moduleCreateDriver() || !moduleCreateDriver()(&context, &driver)) {
        ADD_FAILURE() << "no driver";
        return outcome;
    }
    AllocationWatch::start();
    Xifl* file = nullptr;
    if (driver->createInputFile(0, &file)) {
        AllocationWatch::failAt(k);
        file->open(path.c_str(), nullptr);
        outcome.allocationsInOpen = AllocationWatch::allocations();
        outcome.failed = AllocationWatch::failed();
        AllocationWatch::failAt(0);
        Xvds* video = nullptr;
        Xads* audio = nullptr;
        outcome.video = file->getVideoSource(0, &video);
        outcome.audio = file->getAudioSource(0, &audio);
        StreamDescription info{};
        if (video) {
            static_cast<Xsts*>(video->findInterface(Xsts::id))->getStreamInfo(info);
            outcome.videoSamples = info.sampleCount;
            video->release();
        }
        if (audio) {
            static_cast<Xsts*>(audio->findInterface(Xsts::id))->getStreamInfo(info);
            outcome.audioSamples = info.sampleCount;
            audio->release();
        }
        EXPECT_EQ(file->release(), 0);
    } else {
        ADD_FAILURE() << "no input file";
    }
    outcome.leftBehind = AllocationWatch::live();
    AllocationWatch::stop();
    driver->release();
    outcome.messages = callback.messages;
    outcome.message = callback.last;
    return outcome;
}

TEST(AllocationFailure, EveryAllocationOfOpenCanFail) {
    TempFile file(everyPathFile());
    const OpenOutcome normal = openWithFailure(file.widePath(), 0);
    ASSERT_EQ(normal.messages, 0) << normal.message;
    ASSERT_TRUE(normal.video && normal.audio);
    ASSERT_EQ(normal.leftBehind, 0);
    // The watch must see the module's allocations, or the loop below proves
    // nothing.
    ASSERT_GT(normal.allocationsInOpen, 5u);

    int reported = 0;
    std::string absorbed;
    for (uint64_t k = 1; k <= normal.allocationsInOpen; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " +
                     std::to_string(normal.allocationsInOpen));
        const OpenOutcome outcome = openWithFailure(file.widePath(), k);
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.leftBehind, 0) << "blocks leaked";
        if (outcome.messages > 0) {
            // The open failed: it says so once and offers nothing.
            ++reported;
            EXPECT_EQ(outcome.messages, 1);
            EXPECT_STREQ(outcome.message.c_str(), "Not enough memory to open the file.");
            EXPECT_FALSE(outcome.video);
            EXPECT_FALSE(outcome.audio);
        } else {
            // An allocation the plug-in can do without: the index is whole.
            absorbed += " " + std::to_string(k);
            EXPECT_TRUE(outcome.video && outcome.audio);
            EXPECT_EQ(outcome.videoSamples, normal.videoSamples);
            EXPECT_EQ(outcome.audioSamples, normal.audioSamples);
        }
    }
    EXPECT_GT(reported, 0);
    std::printf("open made %llu allocations; %d of their failures were reported, these were absorbed:%s\n",
                static_cast<unsigned long long>(normal.allocationsInOpen), reported, absorbed.c_str());
#if defined(CORVALIN_LEAK_CHECKS)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks";
#endif
}

// Memory open holds for files whose numbers are far larger than their bytes.
struct MemoryCase {
    const char* name;
    Bytes (*build)();
    size_t largestRequest;  // bytes
    size_t peakBytes;
};

constexpr uint8_t Mp3Flags = audioFlags(2, 3, true, true);

// Tags of 16 MB claimed in a file of a few kilobytes, MP3 and video.
Bytes claimsHugeTags() {
    FlvWriter w;
    w.header();
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    for (int i = 0; i < 3; ++i) w.audioTag(uint32_t(i) * 26, Mp3Flags, frame);
    w.tagWithSize(TagTypeAudio, 78, 0xFFFFFF, concat({Bytes{Mp3Flags}, frame}));
    return w.bytes();
}

// A jump of 0x7FFFFF00 ms between two runs of frames at 25 per second.
Bytes timestampJump() {
    FlvWriter w;
    w.header();
    for (uint32_t base : {0u, 0x7FFFFF00u})
        for (uint32_t i = 0; i < 50; ++i)
            w.videoTag(base + i * 40, videoFlags(i == 0 ? 1 : 2, 2), h263Picture(352, 288, 64));
    return w.bytes();
}

// Backward steps between bursts: each step down is nearly 2^32 ms forward.
Bytes timestampsBackwards() {
    FlvWriter w;
    w.header();
    for (uint32_t burst = 0; burst < 50; ++burst)
        for (uint32_t i = 0; i < 4; ++i)
            w.videoTag(1000000 - burst * 1000 + i * 40, videoFlags(1, 2), h263Picture(352, 288, 32));
    return w.bytes();
}

const MemoryCase memoryCases[] = {
    {"claims_huge_tags", claimsHugeTags, 1 << 20, 4 << 20},
    {"timestamp_jump", timestampJump, 4 << 20, 8 << 20},
    {"timestamps_backwards", timestampsBackwards, 4 << 20, 8 << 20},
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class OpenMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(OpenMemory, StaysWithinAFewMegabytes) {
    TempFile file(GetParam().build());
    QuietErrorCallback callback;
    const DriverContext context{10, &callback};
    Xifd* driver = nullptr;
    ASSERT_TRUE(moduleCreateDriver() && moduleCreateDriver()(&context, &driver));
    Xifl* input = nullptr;
    ASSERT_TRUE(driver->createInputFile(0, &input));
    AllocationWatch::start();
    input->open(file.widePath().c_str(), nullptr);
    AllocationWatch::stop();
    EXPECT_EQ(callback.messages, 0) << callback.last;
    EXPECT_LE(AllocationWatch::largestRequest(), GetParam().largestRequest);
    EXPECT_LE(AllocationWatch::peakBytes(), GetParam().peakBytes);
    input->release();
    driver->release();
}

INSTANTIATE_TEST_SUITE_P(Files, OpenMemory, ::testing::ValuesIn(memoryCases),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvalin::test
