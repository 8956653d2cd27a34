// The decoder's frame buffer taken out of the pixmap it describes, into the
// plain layouts that corvalin writes: 4:2:0 planar as ffmpeg's yuv420p lays
// it out (framemd5 digests it), and rows of 8-bit red, green and blue from
// the top (PNG).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/records.h"

namespace corvalin {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;
};

// The largest side corvalin takes from a pixmap; the module never makes one
// larger.
constexpr int32_t LargestPictureSide = 16384;

// The luma plane, then Cb and Cr of (width + 1) / 2 by (height + 1) / 2,
// rows without padding. Nothing when the pixmap is not 4:2:0 planar or does
// not describe a picture; error says why.
std::optional<Picture> planarPicture(const Pixmap& pixmap, std::string& error);

// Red, green, blue, top row first, from a pixmap of one of the host's RGB
// formats (XRGB8888, RGB888, RGB565, XRGB1555), top-down or bottom-up.
std::optional<Picture> rgbPicture(const Pixmap& pixmap, std::string& error);

// The host's RGB formats, in the order the host asks for them when it wants
// 32-bit RGB and the decoder refuses.
constexpr int32_t RgbFormats[] = {pixel_format::Xrgb8888, pixel_format::Rgb888,
                                  pixel_format::Rgb565, pixel_format::Xrgb1555};

}  // namespace corvalin
