// Reference counts taken and dropped from many threads at once: the count is
// atomic and the object goes exactly once, with the last release, whichever
// thread makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "host/counted_object.h"
#include "module_host.h"

namespace corvalin::test {
namespace {

constexpr int Threads = 16;
constexpr int PairsPerThread = 4000;

// Each thread owns one reference: with keepCallers the caller's reference
// stays the caller's, otherwise it is handed to the threads. Each thread
// takes and drops references through the tables it is given, waits for all
// the others, and drops its own; the answers to those last releases are
// returned.
template <class TablePicker>
std::vector<int32_t> hammer(Xunk* initial, bool keepCallers, TablePicker table) {
    for (int t = keepCallers ? 0 : 1; t < Threads; ++t) initial->addRef();
    std::barrier ready(Threads);
    std::vector<int32_t> last(Threads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int i = 0; i < PairsPerThread; ++i) {
                Xunk* through = table(t + i);
                through->addRef();
                through->release();
            }
            ready.arrive_and_wait();
            last[size_t(t)] = table(t)->release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    return last;
}

int zeros(const std::vector<int32_t>& answers) {
    int count = 0;
    for (int32_t answer : answers) count += answer == 0;
    return count;
}

// An object of the plug-in's object model that counts its destructions.
std::atomic<int> destroyed{0};

class Probe final : public CountedObject<Xads>, public Xst2 {
public:
    int32_t CORVALIN_CALL addRef() override { return CountedObject::addRef(); }
    int32_t CORVALIN_CALL release() override { return CountedObject::release(); }
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        if (id == Xst2::id) return static_cast<Xst2*>(this);
        return CountedObject::findInterface(id);
    }
    void CORVALIN_CALL getAudioInfo(void*) override {}
    void CORVALIN_CALL getStreamInfoV2(StreamDescriptionV2&) override {}
    ~Probe() override { destroyed.fetch_add(1); }
};

Xunk* alternate(int i, Xunk* a, Xunk* b) { return i % 2 ? b : a; }

// While the caller holds its reference, nothing the threads do destroys the
// object; the caller's release then does, once.
TEST(ReferenceCounts, ThreadsNeverDestroyWhatTheCallerHolds) {
    for (int round = 0; round < 5; ++round) {
        destroyed = 0;
        Xads* primary = nullptr;
        ASSERT_TRUE(handOut<Probe>(&primary));
        Xunk* second = static_cast<Xst2*>(primary->findInterface(Xst2::id));
        const std::vector<int32_t> last =
            hammer(primary, true, [&](int i) { return alternate(i, primary, second); });
        EXPECT_EQ(zeros(last), 0);
        EXPECT_EQ(destroyed.load(), 0);
        EXPECT_EQ(primary->release(), 0);
        EXPECT_EQ(destroyed.load(), 1);
    }
}

// The threads hold every reference and drop their last ones at the same
// moment: exactly one release answers 0 and the object goes exactly once.
TEST(ReferenceCounts, LastOfManyThreadsDestroysOnce) {
    for (int round = 0; round < 10; ++round) {
        destroyed = 0;
        Xads* primary = nullptr;
        ASSERT_TRUE(handOut<Probe>(&primary));
        Xunk* second = static_cast<Xst2*>(primary->findInterface(Xst2::id));
        const std::vector<int32_t> last =
            hammer(primary, false, [&](int i) { return alternate(i, primary, second); });
        EXPECT_EQ(zeros(last), 1);
        EXPECT_EQ(destroyed.load(), 1);
    }
}

// The same on the module's own sources, through all their tables. A second
// destruction, or a use after the first, is caught by the sanitizer build.
TEST(ReferenceCounts, ModuleSourcesUnderThreads) {
    FlvWriter w;
    w.header();
    for (uint32_t i = 0; i < 10; ++i) {
        w.videoTag(i * 40, videoFlags(1, 2), h263Picture(176, 144, 64));
        w.audioTag(i * 40, audioFlags(0, 3, true, true), Bytes(400, 1));
    }
    TempFile file(w.bytes());
    OpenedFile opened(file.widePath());
    for (int round = 0; round < 10; ++round) {
        opened.takeSources();
        ASSERT_TRUE(opened.video && opened.audio);
        Xvds* video = opened.video.take();
        Xads* audio = opened.audio.take();
        Xunk* videoStream = static_cast<Xunk*>(video->findInterface(Xsts::id));
        Xunk* audioStream = static_cast<Xunk*>(audio->findInterface(Xsts::id));
        Xunk* audioSecond = static_cast<Xunk*>(audio->findInterface(Xst2::id));

        EXPECT_EQ(zeros(hammer(video, true, [&](int i) { return alternate(i, video, videoStream); })), 0);
        EXPECT_EQ(video->release(), 0);

        const std::vector<int32_t> audioLast = hammer(audio, false, [&](int i) -> Xunk* {
            switch (i % 3) {
            case 0: return audio;
            case 1: return audioStream;
            default: return audioSecond;
            }
        });
        EXPECT_EQ(zeros(audioLast), 1);
    }
}

}  // namespace
}  // namespace corvalin::test
