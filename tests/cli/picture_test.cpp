// The pieces corvalin's pictures are made of, without a module: the MD5 of
// decode against RFC 1321's own examples, the frame buffer taken out of
// every pixmap layout the host knows, and the contact sheet's frames, times
// and layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/commands/contact_sheet.h"
#include "cli/commands/picture.h"
#include "cli/platform/md5.h"

namespace corvalin {
namespace {

// Writes the high four bits of a byte before the low four, in lower case, so 0xd4 becomes "d4".
// That is the notation of the expected digests below, which are compared as text.
std::string hex(const std::array<uint8_t, 16>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

TEST(Md5, GivesTheDigestsOfRfc1321) {
    // The lengths matter as much as the contents, since MD5 works on 64-byte blocks. The
    // 62-character text leaves no room in its block for the closing bit and the 8-byte length, so
    // padding spills into a second block; the 80-character one crosses a block boundary with its
    // data.
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One object serves all the cases in turn, so state left over from one text would spoil the
    // digest of the next. The empty text comes first and adds zero bytes.
    platform::Md5 md5;
    for (const auto& one : cases) {
        md5.add(one.text.data(), one.text.size());
        EXPECT_EQ(hex(md5.finish()), one.digest) << '"' << one.text << '"';
    }
    // Added in pieces, the same digest: finish starts afresh each time.
    const std::string text = cases[6].text;
    // The 80 characters go in as eleven pieces of 7 and a last one of 3, which the min keeps from
    // reading past the end. As 7 does not divide 64, the piece starting at 63 straddles the block
    // boundary.
    for (size_t at = 0; at < text.size(); at += 7) md5.add(&text[at], std::min<size_t>(7, text.size() - at));
    EXPECT_EQ(hex(md5.finish()), cases[6].digest);
}

// One pixel of each host RGB format in a 2x2 picture whose top row holds it
// and whose bottom row is black. Fewer bits than 8 are widened by repeating
// their top bits, so that their largest value is 255.
TEST(Picture, TakesEveryRgbFormatTopDownAndBottomUp) {
    // Pixels lie in memory with the low byte first, while the expected bytes run red, green, blue.
    // For Rgb565, 0x22 0x84 is the value 0x8422; its red 10000 widens to 10000100 (0x84), its
    // green 100001 to 10000110 (0x86) and its blue 00010 to 00010000 (0x10).
    const struct {
        int32_t format;
        std::vector<uint8_t> pixel;  // as it lies in memory
        std::vector<uint8_t> rgb;
    } cases[] = {
        {pixel_format::Xrgb8888, {0x10, 0x84, 0xF8, 0x00}, {0xF8, 0x84, 0x10}},
        {pixel_format::Rgb888, {0x10, 0x84, 0xF8}, {0xF8, 0x84, 0x10}},
        // 10000 100001 00010
        {pixel_format::Rgb565, {0x22, 0x84}, {0x84, 0x86, 0x10}},
        // 0 11111 10000 00010
        {pixel_format::Xrgb1555, {0x02, 0x7E}, {0xFF, 0x84, 0x10}},
    };
    for (const auto& one : cases) {
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE("format " + std::to_string(one.format) + (bottomUp ? ", bottom-up" : ""));
            const size_t pixelBytes = one.pixel.size();
            // The 3 extra bytes make a row longer than its pixels, so code that takes the width
            // for the pitch reads the second row from the wrong place. The type is signed because
            // the pitch is negated below.
            const ptrdiff_t rowBytes = ptrdiff_t(2 * pixelBytes + 3);  // rows padded
            std::vector<uint8_t> memory(size_t(rowBytes) * 2, 0);
            // The data pointer marks the top row of the picture, not the lowest address.
            // Bottom-up, the top row is the second one in memory, and the negative pitch leads
            // back from it to the black row at the start.
            uint8_t* top = memory.data() + (bottomUp ? rowBytes : 0);
            std::memcpy(top, one.pixel.data(), pixelBytes);
            std::memcpy(top + pixelBytes, one.pixel.data(), pixelBytes);
            Pixmap pixmap{};
            pixmap.data = top;
            pixmap.w = 2;
            pixmap.h = 2;
            pixmap.pitch = bottomUp ? -rowBytes : rowBytes;
            pixmap.format = one.format;
            std::string error;
            const std::optional<Picture> rgb = rgbPicture(pixmap, error);
            ASSERT_TRUE(rgb) << error;
            std::vector<uint8_t> expected = one.rgb;
            expected.insert(expected.end(), one.rgb.begin(), one.rgb.end());
            // Two pixels of 3 bytes fill the top row; growing to 2 x 2 x 3 = 12 bytes adds the
            // black bottom row. No row padding belongs in the result.
            expected.resize(12, 0);
            EXPECT_EQ(rgb->bytes, expected);
        }
    }
}

TEST(Picture, TakesOddSizedPlanarPicturesAsYuv420pLaysThemOut) {
    // 3x3: chroma planes of 2x2, every row padded to 8 bytes.
    std::vector<uint8_t> luma(24, 0xEE), cb(16, 0xEE), cr(16, 0xEE);
    // Only the picture's own samples are overwritten. The padding keeps 0xEE (238), a value no
    // sample here has, so a padding byte copied by mistake shows in the comparison.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) luma[size_t(y * 8 + x)] = uint8_t(10 * y + x);
    // An odd size rounds up when halved: 3 luma samples need 2 chroma samples, the second covering
    // the last column or row alone.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            cb[size_t(y * 8 + x)] = uint8_t(100 + 10 * y + x);
            cr[size_t(y * 8 + x)] = uint8_t(200 + 10 * y + x);
        }
    Pixmap pixmap{luma.data(), nullptr, 3, 3, 8, pixel_format::Yuv420Planar,
                  cb.data(),   8,       cr.data(), 8};
    std::string error;
    const std::optional<Picture> planes = planarPicture(pixmap, error);
    ASSERT_TRUE(planes) << error;
    // 9 luma bytes, then 4 of Cb and 4 of Cr, with the rows packed tightly. The ranges 0 to 22,
    // 100 to 111 and 200 to 211 tell the planes apart if they are swapped.
    const std::vector<uint8_t> expected = {0,   1,   2,   10,  11,  12,  20,  21,  22,
                                           100, 101, 110, 111, 200, 201, 210, 211};
    EXPECT_EQ(planes->bytes, expected);
}

TEST(Picture, RefusesPixmapsThatDescribeNoPicture) {
    uint8_t bytes[64] = {};
    const struct {
        const char* what;
        Pixmap pixmap;
        const char* says;
    } cases[] = {
        {"another format", {bytes, nullptr, 4, 4, 4, pixel_format::Yuyv, bytes, 2, bytes, 2},
         "not 4:2:0 planar"},
        {"no size", {bytes, nullptr, 0, 4, 4, pixel_format::Yuv420Planar, bytes, 2, bytes, 2},
         "0x4"},
        {"no chroma", {bytes, nullptr, 4, 4, 4, pixel_format::Yuv420Planar, nullptr, 2, bytes, 2},
         "Cb plane has no data"},
        {"rows overlapping", {bytes, nullptr, 4, 4, 3, pixel_format::Yuv420Planar, bytes, 2, bytes, 2},
         "3 bytes apart"},
    };
    for (const auto& one : cases) {
        std::string error;
        EXPECT_FALSE(planarPicture(one.pixmap, error)) << one.what;
        // Only a telling part of the message is looked for, so the wording around it may change
        // without breaking the test.
        EXPECT_NE(error.find(one.says), std::string::npos) << one.what << ": " << error;
    }
    std::string error;
    // With its format replaced, the first case describes a complete 4x4 planar picture, so the
    // format is the only thing left for rgbPicture to refuse.
    Pixmap planar = cases[0].pixmap;
    planar.format = pixel_format::Yuv420Planar;
    EXPECT_FALSE(rgbPicture(planar, error));
    EXPECT_NE(error.find("not one of the host's RGB formats"), std::string::npos) << error;
}

TEST(ContactSheet, ShowsUpToSixteenFramesEachInTheMiddleOfItsShare) {
    EXPECT_EQ(sheetFrames(0), std::vector<int64_t>{});
    EXPECT_EQ(sheetFrames(1), std::vector<int64_t>{0});
    EXPECT_EQ(sheetFrames(3), (std::vector<int64_t>{0, 1, 2}));
    // 160 frames in 16 shares give 10 frames a share, whose middles are 5, 15 and so on up to 155.
    const std::vector<int64_t> frames = sheetFrames(160);
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(frames.front(), 5);
    EXPECT_EQ(frames[1], 15);
    EXPECT_EQ(frames.back(), 155);
}

TEST(ContactSheet, WritesTimesInHoursMinutesSecondsAndHundredths) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00:00.00"},    {0.04, "0:00:00.04"}, {59.999, "0:00:59.99"},
                 {61.5, "0:01:01.50"}, {3600, "1:00:00.00"}, {-1, "0:00:00.00"}};
    // Hundredths are cut off, not rounded: 59.999 stays at 59.99 and does not turn into a minute.
    // A negative time is shown as zero.
    for (const auto& one : cases) EXPECT_EQ(sheetTime(one.seconds), one.text) << one.seconds;
}

TEST(ContactSheet, LaysOutColumnsRowsAndSmallerPictures) {
    // Six pictures in rows of four leave the second row half full, yet the sheet keeps its full
    // width. Margins stand between the cells and at both outer edges, hence one more margin than
    // there are columns or rows.
    const SheetLayout small = sheetLayout(6, 320, 240);
    EXPECT_EQ(small.columns, 4);
    EXPECT_EQ(small.rows, 2);
    EXPECT_EQ(small.pictureWidth, 320);
    EXPECT_EQ(small.cellWidth, 320);
    EXPECT_EQ(small.cellHeight, 240 + sheet::LabelHeight);
    EXPECT_EQ(small.width, sheet::Margin + 4 * (320 + sheet::Margin));
    EXPECT_EQ(small.height, sheet::Margin + 2 * (small.cellHeight + sheet::Margin));
    // A large picture keeps its shape; a tiny one gets a cell its time fits in.
    const SheetLayout large = sheetLayout(16, 640, 480);
    EXPECT_EQ(large.pictureWidth, 320);
    EXPECT_EQ(large.pictureHeight, 240);
    // The height is the limit here: 1000 shrinks to 320, and the width by the same factor from 100
    // to 32.
    const SheetLayout tall = sheetLayout(2, 100, 1000);
    EXPECT_EQ(tall.pictureWidth, 32);
    EXPECT_EQ(tall.pictureHeight, 320);
    const SheetLayout tiny = sheetLayout(1, 8, 8);
    EXPECT_EQ(tiny.columns, 1);
    EXPECT_GT(tiny.cellWidth, 8);
}

TEST(ContactSheet, DrawsEachPictureInItsCellAndItsTimeBelow) {
    std::vector<SheetPicture> pictures;
    // The grey also serves as the picture's time in seconds. All three greys stay below the 200
    // that counts as text further down.
    for (uint8_t grey : {60, 120, 180}) {
        Picture picture{40, 30, std::vector<uint8_t>(40 * 30 * 3, grey)};
        pictures.push_back({double(grey), std::move(picture)});
    }
    const SheetLayout layout = sheetLayout(pictures.size(), 40, 30);
    const Picture sheet = drawSheet(layout, pictures);
    ASSERT_EQ(sheet.bytes.size(), size_t(layout.width) * layout.height * 3);
    // Reads the first of a pixel's three bytes, which is enough because the pictures are grey.
    auto at = [&](int32_t x, int32_t y) { return sheet.bytes[(size_t(y) * sheet.width + x) * 3]; };
    for (int32_t i = 0; i < 3; ++i) {
        // A cell can be wider than its 40-pixel picture to make room for the time, so the
        // picture's left edge is found by centring it in the cell.
        const int32_t x = sheet::Margin + i * (layout.cellWidth + sheet::Margin) +
                          (layout.cellWidth - layout.pictureWidth) / 2;
        EXPECT_EQ(at(x, sheet::Margin), pictures[size_t(i)].rgb.bytes[0]) << i;
        // The opposite corner of the 40x30 picture: together with the top left one it shows that
        // the picture is neither shifted nor cut short.
        EXPECT_EQ(at(x + 39, sheet::Margin + 29), pictures[size_t(i)].rgb.bytes[0]) << i;
        // Some of the band below the picture is text.
        int lit = 0;
        for (int32_t y = sheet::Margin + 30; y < sheet::Margin + layout.cellHeight; ++y)
            for (int32_t cx = 0; cx < layout.cellWidth; ++cx)
                lit += at(sheet::Margin + i * (layout.cellWidth + sheet::Margin) + cx, y) > 200;
        EXPECT_GT(lit, 20) << i;
    }
}

}  // namespace
}  // namespace corvalin
