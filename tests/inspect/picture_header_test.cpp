// doctor's own reading of the picture size in a frame's header, on the byte
// tables of the two codecs' layouts: what each states, and the headers too
// short or of no size, which state nothing.
#include "inspect/picture_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvalin::inspect {
namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    const char* name;
    Bytes bytes;
    size_t count;                       // of the bytes, passed as the count
    std::optional<PictureSize> stated;  // nothing when the header states no size
};

TEST(PictureHeader, H263StatesItsSizeByItsSizeCode) {
    const Case cases[] = {
        // Start code to bit 16, version, temporal reference, size code 0 and
        // two 8-bit fields.
        {"size code 0, 176x144", {0x00, 0x00, 0x84, 0x00, 0x58, 0x48, 0x00}, 7, {{176, 144}}},
        {"size code 0 cut before its height ends", {0x00, 0x00, 0x84, 0x00, 0x58, 0x48}, 6, {}},
        {"size code 1, 640x480",
         {0x00, 0x00, 0x84, 0x00, 0x81, 0x40, 0x00, 0xF0, 0x00},
         9,
         {{640, 480}}},
        {"size code 1 cut", {0x00, 0x00, 0x84, 0x00, 0x81, 0x40, 0x00, 0xF0}, 8, {}},
        {"size code 2, 352x288", {0x00, 0x00, 0x84, 0x01, 0x00}, 5, {{352, 288}}},
        {"size code 5, 320x240", {0x00, 0x00, 0x84, 0x02, 0x80}, 5, {{320, 240}}},
        {"size code 2 in 4 bytes", {0x00, 0x00, 0x84, 0x01}, 4, {}},
        {"no start code", {0x00, 0x00, 0x04, 0x01, 0x00}, 5, {}},
        {"size code 7", {0x00, 0x00, 0x84, 0x03, 0x80}, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h263PictureSize(c.bytes.data(), c.count), c.stated);
    }
}

TEST(PictureHeader, Vp6KeyFramesStateRowsThenColumns) {
    const Case cases[] = {
        // Key frame, marker 0, profile 3: rows and columns at bytes 2 and 3.
        {"profile 3, 480x320", {0x0A, 0x36, 0x14, 0x1E, 0x14, 0x1E}, 6, {{480, 320}}},
        {"profile 3 in 5 bytes", {0x0A, 0x36, 0x14, 0x1E, 0x14}, 5, {}},
        // Profile 0: a 16-bit offset first.
        {"profile 0, 480x320", {0x0A, 0x30, 0x00, 0x00, 0x14, 0x1E, 0x14, 0x1E}, 8, {{480, 320}}},
        {"profile 0 in 7 bytes", {0x0A, 0x30, 0x00, 0x00, 0x14, 0x1E, 0x14}, 7, {}},
        {"marker 1, 400x304", {0x0B, 0x36, 0x00, 0x00, 0x13, 0x19, 0x13, 0x19}, 8, {{400, 304}}},
        {"an inter frame", {0x8A, 0x36, 0x14, 0x1E, 0x14, 0x1E}, 6, {}},
        {"a size of 0", {0x0A, 0x36, 0x00, 0x00, 0x00, 0x00}, 6, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vp6PictureSize(c.bytes.data(), c.count), c.stated);
    }
}

}  // namespace
}  // namespace corvalin::inspect
