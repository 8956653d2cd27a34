// The Windows format records the host reads, written out by us: packed,
// little-endian, with the field names of the Windows headers. They live in our
// namespace so that they never clash with <windows.h>.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace corvalin {

static_assert(std::endian::native == std::endian::little,
              "the format records are handed to the host byte for byte");

#pragma pack(push, 1)

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    uint16_t wID;
    uint32_t fdwFlags;
    uint16_t nBlockSize;
    uint16_t nFramesPerBlock;
    uint16_t nCodecDelay;
};

#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24);
static_assert(offsetof(BITMAPINFOHEADER, biYPelsPerMeter) == 28);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nChannels) == 2);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4);
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14);
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16);

static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, wID) == 18);
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, fdwFlags) == 20);
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nBlockSize) == 24);
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nFramesPerBlock) == 26);
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nCodecDelay) == 28);

// Values of the fields above that the plug-in uses.
namespace format_constants {
constexpr uint32_t FourCcFlv1 = 0x31564C46;  // 'F' 'L' 'V' '1' in reading order
constexpr uint32_t FourCcVp6f = 0x46365056;  // 'V' 'P' '6' 'F'
constexpr uint32_t FourCcFsv1 = 0x31565346;  // 'F' 'S' 'V' '1'
constexpr uint32_t FourCcFsv2 = 0x32565346;  // 'F' 'S' 'V' '2'
constexpr uint32_t BiRgb = 0;
constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatMpegLayer3 = 0x55;
constexpr uint16_t MpegLayer3IdMpeg = 1;
constexpr uint16_t MpegLayer3ExtraBytes = 12;
}  // namespace format_constants

}  // namespace corvalin
