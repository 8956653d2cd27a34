// Numbers in both byte orders: every reader on bytes that tell the orders
// apart, every writer back to the same bytes, and the readers of fields in
// records that may be too short.
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace corvalin {
namespace {

// Eight bytes no two of which are alike, so that a byte read from the wrong
// place or in the wrong order shows.
constexpr uint8_t Bytes[8] = {0x81, 0x42, 0xC3, 0x24, 0xA5, 0x66, 0xE7, 0x08};

TEST(ByteOrder, ReadsEachWidthInEachOrder) {
    EXPECT_EQ(readBig16(Bytes), 0x8142u);
    EXPECT_EQ(readBig24(Bytes), 0x8142C3u);
    EXPECT_EQ(readBig32(Bytes), 0x8142C324u);
    EXPECT_EQ(readBig64(Bytes), 0x8142C324A566E708ull);
    EXPECT_EQ(readLittle16(Bytes), 0x4281u);
    EXPECT_EQ(readLittle32(Bytes), 0x24C34281u);
    // The readers hold at compile time too, where the signature checks use them.
    static_assert(readBig32(Bytes + 4) == 0xA566E708u);
}

TEST(ByteOrder, WritersPutTheBytesTheReadersTake) {
    struct Case {
        const char* what;
        void (*write)(uint8_t*, uint32_t);
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"big 16",
         [](uint8_t* out, uint32_t v) { writeBig16(out, uint16_t(v)); },
         0x8142,
         {0x81, 0x42}},
        {"big 24", writeBig24, 0x8142C3, {0x81, 0x42, 0xC3}},
        {"big 32", writeBig32, 0x8142C324, {0x81, 0x42, 0xC3, 0x24}},
        {"little 16",
         [](uint8_t* out, uint32_t v) { writeLittle16(out, uint16_t(v)); },
         0x4281,
         {0x81, 0x42}},
        {"little 32", writeLittle32, 0x24C34281, {0x81, 0x42, 0xC3, 0x24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(c.bytes.size() + 1, 0xEE);
        c.write(out.data(), c.value);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
        EXPECT_EQ(out.back(), 0xEE) << "a byte past the field was written";
    }
    uint8_t big24[3];
    writeBig24(big24, 0xFF8142C3u);
    EXPECT_EQ(readBig24(big24), 0x8142C3u) << "the top byte of the value is not the field's";
}

// A field the record does not hold whole reads as 0, however far past the
// end it would lie, without reading a byte that is not there.
TEST(ByteOrder, FieldsOfAShortRecordReadAsZero) {
    const std::vector<uint8_t> record(Bytes, Bytes + 6);
    EXPECT_EQ(readLittle16At(record, 0), 0x4281u);
    EXPECT_EQ(readLittle16At(record, 4), 0x66A5u);
    EXPECT_EQ(readLittle32At(record, 2), 0x66A524C3u);
    for (size_t at : {size_t(5), size_t(6), size_t(7), std::numeric_limits<size_t>::max() - 1,
                      std::numeric_limits<size_t>::max()}) {
        EXPECT_EQ(readLittle16At(record, at), 0u) << at;
        EXPECT_EQ(readLittle32At(record, at), 0u) << at;
    }
    EXPECT_EQ(readLittle32At(record, 3), 0u) << "three of its four bytes";
    EXPECT_EQ(readLittle16At(std::vector<uint8_t>{}, 0), 0u);
}

}  // namespace
}  // namespace corvalin
