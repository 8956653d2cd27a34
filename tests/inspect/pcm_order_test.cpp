// doctor's reading of 16-bit PCM both ways: the order that steps less from
// sample to sample, however the tags cut the blocks, and a read that fails.
#include "inspect/pcm_order.h"

#include <gtest/gtest.h>

#include <vector>

#include "failing_source.h"
#include "support/flv_writer.h"

namespace corvalin::inspect {
namespace {

using test::Bytes;

// The facts of a walk over stream cut into tags of cut bytes (the last
// shorter); stream lies in the source from offset 7 on.
PcmOrderFacts walked(const Bytes& stream, size_t cut, unsigned channels) {
    const Bytes file = test::concat({Bytes(7, 0), stream});
    MemorySource source(file.data(), file.size());
    ReadWindow window(source);
    PcmOrderFacts facts;
    PcmOrderWalk walk(window, facts);
    for (size_t at = 0; at < stream.size(); at += cut) {
        const auto size = uint32_t(std::min(cut, stream.size() - at));
        EXPECT_TRUE(walk.addTag(7 + at, size, channels));
    }
    return facts;
}

TEST(PcmOrder, TheStoredOrderStepsLess) {
    for (const bool bigEndian : {false, true}) {
        for (const unsigned channels : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << (bigEndian ? "big" : "little") << "-endian, "
                                            << channels << " channels");
            const PcmOrderFacts facts =
                walked(test::pcm16Sine(4410, channels, bigEndian), 4096, channels);
            EXPECT_EQ(facts.steps, 4409u * channels);
            const uint64_t stored = bigEndian ? facts.bigEndianSum : facts.littleEndianSum;
            const uint64_t swapped = bigEndian ? facts.littleEndianSum : facts.bigEndianSum;
            EXPECT_LT(stored * 10, swapped);
        }
    }
}

// Tags that end inside a sample or between the channels of a block carry
// the rest into the next tag: the sums are those of the stream in one tag.
TEST(PcmOrder, BlocksCutByTagsCountAsWhole) {
    const Bytes stereo = test::pcm16Sine(1000, 2, false);
    const PcmOrderFacts whole = walked(stereo, stereo.size(), 2);
    for (const size_t cut : {1, 3, 5, 6, 1001}) {
        SCOPED_TRACE(cut);
        const PcmOrderFacts pieces = walked(stereo, cut, 2);
        EXPECT_EQ(pieces.steps, whole.steps);
        EXPECT_EQ(pieces.littleEndianSum, whole.littleEndianSum);
        EXPECT_EQ(pieces.bigEndianSum, whole.bigEndianSum);
    }
}

TEST(PcmOrder, AReadThatFailsIsSaid) {
    const Bytes stream = test::pcm16Sine(1000, 1, false);
    test::FailingSource source(stream, 1500);
    ReadWindow window(source);
    PcmOrderFacts facts;
    PcmOrderWalk walk(window, facts);
    EXPECT_TRUE(walk.addTag(0, 1000, 1));
    EXPECT_FALSE(walk.addTag(1000, 1000, 1));
}

}  // namespace
}  // namespace corvalin::inspect
