// The scan's read buffer never shows bytes that a read did not deliver.

#include "analysis/read_buffer.h"

#include <gtest/gtest.h>

#include "support/flv_writer.h"

namespace corvalin {
namespace {

using test::Bytes;
using test::TempFile;

TEST(ReadBuffer, ShortReadZeroesWhatDidNotArrive) {
    TempFile full(Bytes(100, 0xAB));
    TempFile shortFile(Bytes(10, 0xCD));
    FileStream a, b;
    ASSERT_TRUE(a.open(full.widePath().c_str()));
    ASSERT_TRUE(b.open(shortFile.widePath().c_str()));

    ReadBuffer buffer(4096);
    const uint8_t* bytes = buffer.fill(a, 100);
    EXPECT_EQ(Bytes(bytes, bytes + 100), Bytes(100, 0xAB));
    // Only 10 bytes arrive: the 90 after them were 0xAB and must read as 0.
    bytes = buffer.fill(b, 100);
    Bytes expected(100, 0);
    std::fill(expected.begin(), expected.begin() + 10, 0xCD);
    EXPECT_EQ(Bytes(bytes, bytes + 100), expected);
}

TEST(ReadBuffer, StartsZeroedAndGrowsToExactlyTheLargestBody) {
    TempFile empty(Bytes{});
    FileStream file;
    ASSERT_TRUE(file.open(empty.widePath().c_str()));
    ReadBuffer buffer(4096);
    EXPECT_EQ(buffer.capacity(), 4096u);
    const uint8_t* bytes = buffer.fill(file, 4096);
    EXPECT_EQ(Bytes(bytes, bytes + 4096), Bytes(4096, 0));

    buffer.growTo(5000);
    EXPECT_EQ(buffer.capacity(), 5000u);
    bytes = buffer.fill(file, 5000);
    EXPECT_EQ(Bytes(bytes, bytes + 5000), Bytes(5000, 0));
    buffer.growTo(4500);
    EXPECT_EQ(buffer.capacity(), 5000u);
}

}  // namespace
}  // namespace corvalin
