// The picture size from the first bytes of a video frame.

#include <gtest/gtest.h>

#include "analysis/picture_probe.h"
#include "support/flv_writer.h"

namespace corvalin {
namespace {

using test::Bytes;

// Cells start at -1 so that "written with 0" and "not written" differ.
constexpr int32_t Untouched = -1;

struct ProbeCase {
    const char* name;
    CodecKind kind;
    Bytes bytes;
    uint32_t count;
    int32_t width;
    int32_t height;
};
// GoogleTest prints the case by its name rather than as a dump of its bytes.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class PictureProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(PictureProbe, WritesBothCellsOrNeither) {
    const ProbeCase& c = GetParam();
    // The probe may look at count bytes only: put them at the end of an
    // exactly sized allocation, so that a sanitizer sees any read past them.
    std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.begin() + c.count);
    int32_t width = Untouched;
    int32_t height = Untouched;
    probePictureSize(c.kind, exact.data(), c.count, width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureProbe,
    testing::Values(
        // start code (bit 16), version, temporal reference, size code 0 and two 8-bit sizes
        ProbeCase{
            "H263Custom8Bit", VideoH263, {0x00, 0x00, 0x84, 0x00, 0x58, 0x48, 0x00}, 7, 176, 144},
        ProbeCase{"H263Custom8BitCut",
                  VideoH263,
                  {0x00, 0x00, 0x84, 0x00, 0x58, 0x48, 0x00},
                  6,
                  Untouched,
                  Untouched},
        // size code 1 and two 16-bit sizes
        ProbeCase{"H263Custom16Bit",
                  VideoH263,
                  {0x00, 0x00, 0x84, 0x00, 0x81, 0x40, 0x00, 0xF0, 0x00},
                  9,
                  640,
                  480},
        ProbeCase{"H263Custom16BitCut",
                  VideoH263,
                  {0x00, 0x00, 0x84, 0x00, 0x81, 0x40, 0x00, 0xF0, 0x00},
                  8,
                  Untouched,
                  Untouched},
        ProbeCase{"H263Cif", VideoH263, {0x00, 0x00, 0x84, 0x01, 0x00}, 5, 352, 288},
        ProbeCase{"H263CifCut", VideoH263, {0x00, 0x00, 0x84, 0x01, 0x00}, 4, Untouched, Untouched},
        ProbeCase{"H263Qcif", VideoH263, test::h263Picture(176, 144, 5), 5, 176, 144},
        ProbeCase{"H263Sqcif", VideoH263, test::h263Picture(128, 96, 5), 5, 128, 96},
        ProbeCase{"H263Qvga", VideoH263, test::h263Picture(320, 240, 5), 5, 320, 240},
        ProbeCase{"H263Qqvga", VideoH263, test::h263Picture(160, 120, 5), 5, 160, 120},
        ProbeCase{"H263Odd16Bit", VideoH263, test::h263Picture(320, 233), 16, 320, 233},
        // Only bit 16 of the start code counts: the first two bytes may be anything.
        ProbeCase{"H263StartCodeBitOnly", VideoH263, {0xFF, 0xFF, 0x84, 0x01, 0x00}, 5, 352, 288},
        ProbeCase{
            "H263NoStartBit", VideoH263, {0x00, 0x00, 0x04, 0x01, 0x00}, 5, Untouched, Untouched},
        ProbeCase{
            "H263SizeCode7", VideoH263, {0x00, 0x00, 0x84, 0x03, 0x80}, 5, Untouched, Untouched},
        ProbeCase{
            "H263DeclaredZero", VideoH263, {0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00}, 7, 0, 0},
        // key frame, marker 0, profile 3: the size bytes follow at once (rows, columns)
        ProbeCase{"Vp6Direct", VideoVp6, {0x0A, 0x36, 0x14, 0x1E, 0x14, 0x1E}, 6, 480, 320},
        ProbeCase{"Vp6DirectCut",
                  VideoVp6,
                  {0x0A, 0x36, 0x14, 0x1E, 0x14, 0x1E},
                  5,
                  Untouched,
                  Untouched},
        // profile 0: a 16-bit partition offset comes first
        ProbeCase{
            "Vp6Profile0", VideoVp6, {0x0A, 0x30, 0x00, 0x00, 0x14, 0x1E, 0x14, 0x1E}, 8, 480, 320},
        ProbeCase{"Vp6Profile0Cut",
                  VideoVp6,
                  {0x0A, 0x30, 0x00, 0x00, 0x14, 0x1E, 0x14, 0x1E},
                  7,
                  Untouched,
                  Untouched},
        // marker 1 with profile 3 also has the offset
        ProbeCase{
            "Vp6Marker", VideoVp6, {0x0B, 0x36, 0x00, 0x00, 0x1E, 0x28, 0x1E, 0x28}, 8, 640, 480},
        ProbeCase{"Vp6AlphaSameRule", VideoVp6Alpha, test::vp6KeyFrame(640, 480, 0), 12, 640, 480},
        ProbeCase{"Vp6InterFrame",
                  VideoVp6,
                  {0x8A, 0x36, 0x14, 0x1E, 0x14, 0x1E},
                  6,
                  Untouched,
                  Untouched},
        ProbeCase{"Vp6ZeroSize", VideoVp6, {0x0A, 0x36, 0x00, 0x00, 0x00, 0x00}, 6, 0, 0},
        // Screen video: block width code and 12-bit width, block height code
        // and 12-bit height, in every frame
        ProbeCase{"Screen", VideoScreen, {0x30, 0x80, 0x30, 0x80, 0x0F, 0xA0}, 6, 128, 128},
        ProbeCase{"ScreenCut", VideoScreen, {0x30, 0x80, 0x30, 0x80}, 3, Untouched, Untouched},
        // the block size codes are no part of the picture size
        ProbeCase{"Screen2Widest", VideoScreen2, {0xFF, 0xFF, 0xF0, 0x01}, 4, 4095, 1},
        ProbeCase{"Screen2DeclaredZero", VideoScreen2, {0x10, 0x00, 0x10, 0x00}, 4, 0, 0},
        ProbeCase{"NoneNothing", VideoNone, test::h263Picture(352, 288), 16, Untouched, Untouched}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(PictureProbe, LaterCallOverwritesEarlierCells) {
    int32_t width = 0;
    int32_t height = 0;
    const Bytes zero = test::vp6KeyFrame(0, 0);
    probePictureSize(VideoVp6, zero.data(), 6, width, height);
    EXPECT_EQ(width, 0);
    const Bytes real = test::vp6KeyFrame(640, 480);
    probePictureSize(VideoVp6, real.data(), 6, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

}  // namespace
}  // namespace corvalin
