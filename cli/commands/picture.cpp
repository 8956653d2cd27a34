/*
 * Turns a pixmap into tightly packed bytes in two ways: planarPicture copies three planes as they
 * are, rgbPicture rewrites each pixel as red, green and blue. Both check the format, then the
 * size, then each plane's pointer and pitch, and allocate only after that. The first check that
 * fails fills error and ends the work with no picture. Rows are reached by adding the signed pitch
 * to a pointer to the top row, so padding is skipped and a bottom-up buffer is read by walking
 * back through memory.
 */
#include "picture.h"

#include <cstdlib>
#include <cstring>

namespace corvalin {

namespace {

// Whether the pixmap describes a picture whose rows of rowBytes each lie
// pitch apart; error says what is wrong otherwise.
bool plausible(const void* data, ptrdiff_t pitch, int64_t rowBytes, const char* plane,
               std::string& error) {
    if (!data) {
        error = std::string("the frame buffer's ") + plane + " plane has no data";
        return false;
    }
    // The pitch is negative for a bottom-up picture, so its size alone counts. With rows of 300
    // bytes, pitches of 300, 304 and -300 pass and 296 does not. The buffer's length is not known
    // here and so is not checked.
    if (std::llabs(int64_t(pitch)) < rowBytes) {
        error = std::string("the frame buffer's ") + plane + " rows are " +
                std::to_string(std::llabs(int64_t(pitch))) + " bytes apart, less than the " +
                std::to_string(rowBytes) + " bytes of a row";
        return false;
    }
    return true;
}

bool plausibleSize(const Pixmap& pixmap, std::string& error) {
    // The upper limit also bounds what is allocated later: at 16384 by 16384, RGB takes 805306368
    // bytes.
    if (pixmap.w <= 0 || pixmap.h <= 0 || pixmap.w > LargestPictureSide ||
        pixmap.h > LargestPictureSide) {
        error = "the frame buffer is " + std::to_string(pixmap.w) + "x" +
                std::to_string(pixmap.h);
        return false;
    }
    return true;
}

void copyRows(const void* data, ptrdiff_t pitch, size_t rowBytes, int32_t rows, uint8_t* out) {
    const auto* row = static_cast<const uint8_t*>(data);
    for (int32_t y = 0; y < rows; ++y, row += pitch, out += rowBytes)
        std::memcpy(out, row, rowBytes);
}

// The top bits are repeated in the low ones so that the full range is reached: 31 gives 248 | 7 =
// 255, where a shift alone would stop at 248, and 16 gives 128 | 4 = 132.
uint8_t widen5(unsigned value) { return uint8_t((value << 3) | (value >> 2)); }
uint8_t widen6(unsigned value) { return uint8_t((value << 2) | (value >> 4)); }

int bytesPerPixel(int32_t format) {
    switch (format) {
    case pixel_format::Xrgb8888: return 4;
    case pixel_format::Rgb888: return 3;
    case pixel_format::Rgb565:
    case pixel_format::Xrgb1555: return 2;
    // Zero marks a format that rgbPicture refuses.
    default: return 0;
    }
}

}  // namespace

std::optional<Picture> planarPicture(const Pixmap& pixmap, std::string& error) {
    if (pixmap.format != pixel_format::Yuv420Planar) {
        error = "the frame buffer is in format " + std::to_string(pixmap.format) +
                ", not 4:2:0 planar (" + std::to_string(pixel_format::Yuv420Planar) + ")";
        return std::nullopt;
    }
    if (!plausibleSize(pixmap, error)) return std::nullopt;
    // Odd sides round up, so the last column and row keep their chroma. A 5x3 picture has 15 luma
    // bytes and two chroma planes of 3x2, 27 bytes in all.
    const int32_t chromaWidth = (pixmap.w + 1) / 2;
    const int32_t chromaHeight = (pixmap.h + 1) / 2;
    if (!plausible(pixmap.data, pixmap.pitch, pixmap.w, "luma", error) ||
        !plausible(pixmap.data2, pixmap.pitch2, chromaWidth, "Cb", error) ||
        !plausible(pixmap.data3, pixmap.pitch3, chromaWidth, "Cr", error))
        return std::nullopt;
    Picture picture{pixmap.w, pixmap.h, {}};
    const size_t luma = size_t(pixmap.w) * size_t(pixmap.h);
    const size_t chroma = size_t(chromaWidth) * size_t(chromaHeight);
    picture.bytes.resize(luma + 2 * chroma);
    copyRows(pixmap.data, pixmap.pitch, size_t(pixmap.w), pixmap.h, picture.bytes.data());
    copyRows(pixmap.data2, pixmap.pitch2, size_t(chromaWidth), chromaHeight,
             picture.bytes.data() + luma);
    copyRows(pixmap.data3, pixmap.pitch3, size_t(chromaWidth), chromaHeight,
             picture.bytes.data() + luma + chroma);
    return picture;
}

std::optional<Picture> rgbPicture(const Pixmap& pixmap, std::string& error) {
    const int pixelBytes = bytesPerPixel(pixmap.format);
    if (pixelBytes == 0) {
        error = "the frame buffer is in format " + std::to_string(pixmap.format) +
                ", which is not one of the host's RGB formats";
        return std::nullopt;
    }
    // The row is measured in 64 bits, and in the pixmap's own pixel size, not the three bytes
    // written for each pixel.
    if (!plausibleSize(pixmap, error) ||
        !plausible(pixmap.data, pixmap.pitch, int64_t(pixmap.w) * pixelBytes, "RGB", error))
        return std::nullopt;
    Picture picture{pixmap.w, pixmap.h, {}};
    picture.bytes.resize(size_t(pixmap.w) * size_t(pixmap.h) * 3);
    uint8_t* out = picture.bytes.data();
    const auto* row = static_cast<const uint8_t*>(pixmap.data);
    for (int32_t y = 0; y < pixmap.h; ++y, row += pixmap.pitch) {
        const uint8_t* in = row;
        for (int32_t x = 0; x < pixmap.w; ++x, in += pixelBytes, out += 3) {
            // Each pixel is a little-endian word, blue in its lowest bits.
            const unsigned word = pixelBytes == 2 ? unsigned(in[0] | in[1] << 8) : 0;
            switch (pixmap.format) {
            case pixel_format::Xrgb8888:
            case pixel_format::Rgb888:
                // Blue comes first in memory, so the order is turned round. The fourth byte of
                // XRGB8888 is never read; the step of pixelBytes passes over it.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                break;
            case pixel_format::Rgb565:
                // No mask is needed, as the word has 16 bits: 0xF800 gives 31, then 255.
                out[0] = widen5(word >> 11);
                out[1] = widen6((word >> 5) & 63);
                out[2] = widen5(word & 31);
                break;
            default:  // XRGB1555
                // The mask drops the unused top bit: 0xFC00 >> 10 is 63, which becomes 31.
                out[0] = widen5((word >> 10) & 31);
                out[1] = widen5((word >> 5) & 31);
                out[2] = widen5(word & 31);
                break;
            }
        }
    }
    return picture;
}

}  // namespace corvalin
