/*
 * Checks how CountedObject counts references, answers interface lookups and lays out an object
 * that carries two interface tables. The object under test writes to a log kept outside itself, so
 * a test can still read what happened once the last release has destroyed it. handOut creates the
 * object and leaves one reference with the test, which then works through raw table pointers and
 * must balance its own addRef calls as well as that first reference. The log has to outlive the
 * object, which is why each test declares it first.
 */
#include "host/counted_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace corvalin::test {
namespace {

// A two-table object like the video source, which records its own
// destruction and what its count read meanwhile.
struct Destruction {
    int times = 0;
    // Starts at 0, which differs from the expected 1, so a destructor that did not run cannot pass
    // the check.
    int32_t countDuringDestruction = 0;
};

// Takes the address of the primary table and reads the 32 bits one pointer size further on, at
// offset 8 on a 64-bit build. Given a secondary table's address it would read something other than
// the count. memcpy copies the bytes without treating the memory as an int32_t object.
int32_t countWordOf(const void* object) {
    int32_t count;
    std::memcpy(&count, static_cast<const char*>(object) + sizeof(void*), sizeof count);
    return count;
}

// The order of the bases matters: CountedObject<Xsts> comes first, so that its table and count
// open the object and Xvds follows them.
class TwoTables final : public CountedObject<Xsts>, public Xvds {
public:
    explicit TwoTables(Destruction* log) : log_(log) {}
    ~TwoTables() override {
        ++log_->times;
        // The count is still readable here, because the base that holds it is destroyed only after
        // this body has run.
        log_->countDuringDestruction = countWordOf(static_cast<Xsts*>(this));
    }

    // Both bases declare these calls. Overriding them here makes a call through either table end
    // in the one shared count.
    int32_t CORVALIN_CALL addRef() override { return CountedObject::addRef(); }
    int32_t CORVALIN_CALL release() override { return CountedObject::release(); }
    void* CORVALIN_CALL findInterface(uint32_t id) override {
        // The cast moves the pointer to the second table. Returning plain this as a void pointer
        // would give the caller the primary table under the wrong type.
        if (id == Xvds::id) return static_cast<Xvds*>(this);
        return CountedObject::findInterface(id);
    }

    // From here on the overrides are stubs that only make the class concrete; the tests do not
    // depend on their answers.
    void CORVALIN_CALL getStreamInfo(StreamDescription&) override {}
    bool CORVALIN_CALL readSamples(int64_t, uint32_t, void*, uint32_t, uint32_t*,
                                   uint32_t*) override {
        return false;
    }
    const void* CORVALIN_CALL getFormat() override { return nullptr; }
    int32_t CORVALIN_CALL getFormatSize() override { return 0; }
    int32_t CORVALIN_CALL getErrorMode() override { return 0; }
    void CORVALIN_CALL setErrorMode(int32_t) override {}
    bool CORVALIN_CALL isErrorModeSupported(int32_t) override { return false; }
    bool CORVALIN_CALL isVariableRate() override { return false; }
    int64_t CORVALIN_CALL timeToPosition(int64_t) override { return 0; }
    int64_t CORVALIN_CALL positionToTime(int64_t) override { return 0; }
    void CORVALIN_CALL getVideoInfo(VideoDescription&) override {}
    bool CORVALIN_CALL createDecoderModel(void**) override { return false; }
    bool CORVALIN_CALL createDecoder(void**) override { return false; }
    void CORVALIN_CALL getSampleInfo(int64_t, SampleDescription&) override {}
    bool CORVALIN_CALL isKey(int64_t) override { return false; }
    int64_t CORVALIN_CALL frameForSample(int64_t) override { return 0; }
    int64_t CORVALIN_CALL sampleForFrame(int64_t) override { return 0; }
    int64_t CORVALIN_CALL realFrame(int64_t) override { return 0; }
    int64_t CORVALIN_CALL samplePosition(int64_t) override { return 0; }

    Destruction* log_;
};

TEST(CountedObject, LayoutIsPrimaryTableCountSecondaryTableThenData) {
    Destruction log;
    Xvds* video = nullptr;
    ASSERT_TRUE(handOut<TwoTables>(&video, &log));
    auto* object = static_cast<TwoTables*>(video);
    const char* start = reinterpret_cast<const char*>(static_cast<Xsts*>(object));
    EXPECT_EQ(static_cast<void*>(object), static_cast<const void*>(start))
        << "the primary table comes first";
    EXPECT_EQ(countWordOf(start), 1) << "the count follows the primary table pointer";
    video->addRef();
    EXPECT_EQ(countWordOf(start), 2);
    // After a 32-bit count the next table pointer is aligned to its own size.
    const ptrdiff_t secondary = reinterpret_cast<const char*>(video) - start;
    // On a 64-bit build that is 8 bytes of table pointer, 4 of count and 4 of padding, so 16; on a
    // 32-bit build 4 and 4 make 8 with no padding.
    EXPECT_EQ(secondary, static_cast<ptrdiff_t>(2 * sizeof(void*)));
    EXPECT_GT(reinterpret_cast<const char*>(&object->log_), reinterpret_cast<const char*>(video))
        << "own data after the tables";
    // One release answers the addRef above and the other the reference of the creation.
    video->release();
    video->release();
}

TEST(CountedObject, CreationHandsOverTheRequestedTableWithCountOne) {
    Destruction log;
    Xvds* video = nullptr;
    ASSERT_TRUE(handOut<TwoTables>(&video, &log));
    EXPECT_EQ(video->addRef(), 2);
    EXPECT_EQ(video->release(), 1);
    EXPECT_EQ(log.times, 0);
    EXPECT_EQ(video->release(), 0);
    EXPECT_EQ(log.times, 1);
}

TEST(CountedObject, TwoAddRefsThenThreeReleasesDestroyOnTheThird) {
    Destruction log;
    Xvds* video = nullptr;
    ASSERT_TRUE(handOut<TwoTables>(&video, &log));
    // The lookup adds no reference, so the count goes 1, 2, 3 through the two addRefs and 2, 1, 0
    // through the releases, whichever table each call uses.
    Xsts* primary = static_cast<Xsts*>(video->findInterface(Xsts::id));
    EXPECT_EQ(primary->addRef(), 2);
    EXPECT_EQ(video->addRef(), 3);
    EXPECT_EQ(video->release(), 2);
    EXPECT_EQ(primary->release(), 1);
    EXPECT_EQ(log.times, 0);
    EXPECT_EQ(video->release(), 0);
    EXPECT_EQ(log.times, 1);
    // The last release returns 0 although the stored word reads 1 during destruction. A balanced
    // addRef and release made at that time would go 1, 2, 1 and not reach zero again.
    EXPECT_EQ(log.countDuringDestruction, 1) << "the count reads 1 while the object goes";
}

TEST(CountedObject, FindInterfaceGivesTheOffersInOrderAndTakesNoReference) {
    Destruction log;
    Xvds* video = nullptr;
    ASSERT_TRUE(handOut<TwoTables>(&video, &log));
    void* primary = static_cast<Xsts*>(static_cast<TwoTables*>(video));
    EXPECT_EQ(video->findInterface(Xunk::id), primary) << "Xunk is the primary table";
    EXPECT_EQ(video->findInterface(Xsts::id), primary);
    EXPECT_EQ(video->findInterface(Xvds::id), static_cast<void*>(video));
    EXPECT_EQ(video->findInterface(Xads::id), nullptr);
    EXPECT_EQ(video->findInterface(0), nullptr);
    EXPECT_EQ(video->release(), 0) << "still the one reference of the creation";
}

TEST(CountedObject, HandOutNeedsSomewhereToPutTheObject) {
    Destruction log;
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments. Xvds is spelled out because nullptr gives the compiler nothing to deduce
    // it from.
    EXPECT_FALSE((handOut<TwoTables, Xvds>(nullptr, &log)));
    EXPECT_EQ(log.times, 0);
}

// Eight threads make 160000 balanced pairs while the creation's reference keeps the count at 1 or
// more. A lost update would show as an early destruction or as a final release that does not
// return 0.
TEST(CountedObject, CountsStayExactUnderConcurrentUse) {
    Destruction log;
    Xvds* video = nullptr;
    ASSERT_TRUE(handOut<TwoTables>(&video, &log));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([video] {
            for (int i = 0; i < 20000; ++i) {
                video->addRef();
                video->release();
            }
        });
    }
    // Joining first orders the threads' work before the reads of log.times, which is a plain int.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(log.times, 0);
    EXPECT_EQ(video->release(), 0);
    EXPECT_EQ(log.times, 1);
}

}  // namespace
}  // namespace corvalin::test
