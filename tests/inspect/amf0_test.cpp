// The AMF0 reader of corvalin doctor on byte tables: every type it knows in
// one onMetaData value, and the limits that keep a hostile tag small.
#include "inspect/amf0.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvalin::inspect {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in list order and computes no lengths, so the counts and lengths written inside
// a table must already match its bytes.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(Amf0, ReadsEveryTypeOfAnOnMetaDataValue) {
    // Each member row is a two-byte big-endian name length, the name, a type marker and the value.
    // Lengthening a name or text means changing its length bytes too: 0x00, 0x0A is 10 for the ten
    // letters of onMetaData.
    const Bytes data = join({
        {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'},  // event name
        {0x08, 0x00, 0x00, 0x00, 0x09},                                     // ECMA array, count 9
        {0x00, 0x01, 'n', 0x00, 0x40, 0x39, 0, 0, 0, 0, 0, 0},              // n: number 25
        {0x00, 0x01, 'b', 0x01, 0x01},                                      // b: true
        {0x00, 0x01, 's', 0x02, 0x00, 0x02, 'h', 'i'},                      // s: "hi"
        {0x00, 0x01, 'l', 0x0C, 0x00, 0x00, 0x00, 0x01, 'x'},               // l: long string "x"
        {0x00, 0x01, 'o', 0x03, 0x00, 0x01, 'k', 0x05, 0x00, 0x00, 0x09},   // o: {k: null}
        {0x00, 0x01, 'a', 0x0A, 0x00, 0x00, 0x00, 0x02, 0x06, 0x01, 0x00},  // a: [undefined, false]
        {0x00, 0x01, 'd', 0x0B, 0x42, 0x70, 0, 0, 0, 0, 0, 0, 0xFF, 0xC4},  // d: date, zone -60
        {0x00, 0x01, 'u', 0x06},                                            // u: undefined
        {0x00, 0x01, 'z', 0x05},                                            // z: null
        {0x00, 0x00, 0x09},                                                 // end of the array
    });
    std::string name, error;
    Amf0Value value;
    Amf0Budget budget;
    // Stops the test on failure, because the lines below dereference members that a failed read
    // would not have filled.
    ASSERT_TRUE(readScriptData(data.data(), data.size(), name, value, budget, error)) << error;
    EXPECT_EQ(name, "onMetaData");
    ASSERT_EQ(value.type, Amf0Type::EcmaArray);
    ASSERT_EQ(value.memberNames.size(), 9u);
    // Exact comparison holds: 0x4039 gives exponent 4 and fraction 9/16, so 16 x 1.5625 = 25.
    EXPECT_EQ(value.member("n")->number, 25.0);
    EXPECT_TRUE(value.member("b")->boolean);
    EXPECT_EQ(value.member("s")->text, "hi");
    EXPECT_EQ(value.member("l")->type, Amf0Type::LongString);
    EXPECT_EQ(value.member("l")->text, "x");
    EXPECT_EQ(value.member("o")->member("k")->type, Amf0Type::Null);
    const Amf0Value& array = *value.member("a");
    ASSERT_EQ(array.memberValues.size(), 2u);
    EXPECT_EQ(array.memberValues[0].type, Amf0Type::Undefined);
    EXPECT_EQ(array.memberValues[1].type, Amf0Type::Boolean);
    // The date's 0x4270 has exponent 0x427 - 0x3FF = 40 and no fraction, hence 2 to the 40th. Its
    // zone is a signed 16-bit value: 0xFFC4 is 65476 - 65536 = -60.
    EXPECT_EQ(value.member("d")->number, 0x1p40);
    EXPECT_EQ(value.member("d")->timezone, -60);
    EXPECT_EQ(value.member("z")->type, Amf0Type::Null);
    EXPECT_EQ(value.member("missing"), nullptr);
}

TEST(Amf0, AnArrayThatEndsWithTheDataNeedsNoEndMarker) {
    // Count 1, then n: false, which uses up all 10 bytes with no 00 00 09 behind it.
    const Bytes data = {0x08, 0, 0, 0, 1, 0x00, 0x01, 'n', 0x01, 0x00};
    size_t at = 0;
    Amf0Value value;
    Amf0Budget budget;
    std::string error;
    EXPECT_TRUE(readAmf0Value(data.data(), data.size(), at, value, budget, error)) << error;
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(value.memberNames.size(), 1u);
}

struct Refused {
    const char* name;
    Bytes data;
};

// Each ends with false and an error, inside the bytes, and quickly.
TEST(Amf0, RefusesWhatRunsPastTheDataOrTheBudget) {
    // 100 layers of 5 bytes around one null make 501 bytes with nothing missing, so the refusal
    // has to come from the nesting and not from a short read.
    Bytes deep;
    for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {0x0A, 0, 0, 0, 1});  // [[[[...
    deep.push_back(0x05);
    const Refused cases[] = {
        {"a string longer than the data", {0x02, 0x00, 0x10, 'a', 'b'}},
        {"a number cut short", {0x00, 0x40, 0x39}},
        {"a strict array of 4 billion elements", {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x05}},
        {"arrays nested 100 deep", deep},
        {"an unknown marker", {0x42}},
        {"AMF3 inside", {0x11, 0x04, 0x01}},
        {"nothing at all", {}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // Position and budget start afresh for each case, so nothing one case spends can cause the
        // refusal of the next.
        size_t at = 0;
        Amf0Value value;
        Amf0Budget budget;
        std::string error;
        EXPECT_FALSE(readAmf0Value(c.data.data(), c.data.size(), at, value, budget, error));
        EXPECT_FALSE(error.empty());
        EXPECT_LE(at, c.data.size());
    }
}

TEST(Amf0, KeepsTheStartOfALongTextAndPassesOverTheRest) {
    // 0x00010000 is one more than a 16-bit length can state, so only the long string marker can
    // carry it.
    Bytes data = {0x0C, 0x00, 0x01, 0x00, 0x00};  // long string of 65536 bytes
    data.resize(data.size() + 65536, 'q');
    data.push_back(0x05);  // a null after it
    size_t at = 0;
    Amf0Value value;
    Amf0Budget budget;
    std::string error;
    ASSERT_TRUE(readAmf0Value(data.data(), data.size(), at, value, budget, error));
    EXPECT_EQ(value.text.size(), budget.maxTextBytes);
    EXPECT_TRUE(value.textCut);
    Amf0Value next;
    // Continues from the position the first read left. It finds the null at byte 65541 only if
    // that read advanced by the full stated length; stopping where the kept text ends would leave
    // it on a q.
    EXPECT_TRUE(readAmf0Value(data.data(), data.size(), at, next, budget, error));
    EXPECT_EQ(next.type, Amf0Type::Null);
}

}  // namespace
}  // namespace corvalin::inspect
