// The picture size of a video stream, from the picture header at the start of
// its frames: an FLV tag does not carry it.

#include "picture_probe.h"

namespace corvalin {

namespace {

// Reads bitCount bits (at most 16) starting at bit position first, counted from
// the most significant bit of bytes[0]. The caller has checked that every bit
// lies below its count.
uint32_t readBits(const uint8_t* bytes, uint32_t first, uint32_t bitCount) {
    uint32_t value = 0;
    for (uint32_t bit = first; bit < first + bitCount; ++bit)
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    return value;
}

// Sorenson H.263: a 17-bit start code, version, temporal reference, then a
// 3-bit size code with the custom sizes after it.
constexpr uint32_t H263MinimumBytes = 5;
constexpr uint32_t H263StartCodeLastBit = 16;
constexpr uint32_t H263SizeCodeBit = 30;
constexpr uint32_t H263SizeCodeBits = 3;
constexpr uint32_t H263CustomSizeBit = 33;

struct FixedPictureSize {
    int32_t width;
    int32_t height;
};
// Size codes 2..6.
constexpr FixedPictureSize H263FixedSizes[] = {
    {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

void probeH263(const uint8_t* bytes, uint32_t count, int32_t& width, int32_t& height) {
    if (count < H263MinimumBytes) return;
    if (readBits(bytes, H263StartCodeLastBit, 1) == 0) return;
    const uint32_t sizeCode = readBits(bytes, H263SizeCodeBit, H263SizeCodeBits);
    if (sizeCode == 0 || sizeCode == 1) {
        // Code 0: two 8-bit fields; code 1: two 16-bit fields.
        const uint32_t fieldBits = sizeCode == 0 ? 8 : 16;
        const uint32_t bytesRequired = sizeCode == 0 ? 7 : 9;
        if (count < bytesRequired) return;
        width = static_cast<int32_t>(readBits(bytes, H263CustomSizeBit, fieldBits));
        height = static_cast<int32_t>(readBits(bytes, H263CustomSizeBit + fieldBits, fieldBits));
        return;
    }
    if (sizeCode >= 2 && sizeCode <= 6) {
        width = H263FixedSizes[sizeCode - 2].width;
        height = H263FixedSizes[sizeCode - 2].height;
    }
    // Code 7 is reserved: nothing is known.
}

// On2 VP6: only key frames carry the size, as macroblock rows and columns.
// The counts demanded are two more than the bytes read, so that a header cut
// off right after its size bytes is not taken.
constexpr uint32_t Vp6MinimumBytes = 6;
constexpr uint32_t Vp6MinimumBytesWithOffset = 8;
constexpr uint8_t Vp6InterFrameBit = 0x80;  // byte 0
constexpr uint8_t Vp6MarkerBit = 0x01;      // byte 0
constexpr unsigned Vp6ProfileShift = 1;     // byte 1, bits 2..1
constexpr uint8_t Vp6ProfileMask = 0x03;
constexpr int32_t Vp6MacroblockSize = 16;

void probeVp6(const uint8_t* bytes, uint32_t count, int32_t& width, int32_t& height) {
    if (count < Vp6MinimumBytes) return;
    if (bytes[0] & Vp6InterFrameBit) return;
    const bool marker = (bytes[0] & Vp6MarkerBit) != 0;
    const uint32_t profile = (bytes[1] >> Vp6ProfileShift) & Vp6ProfileMask;
    uint32_t sizeAt = 2;
    // With the marker set or in the simple profile, a 16-bit offset of the
    // second partition comes first.
    if (marker || profile == 0) {
        if (count < Vp6MinimumBytesWithOffset) return;
        sizeAt = 4;
    }
    height = bytes[sizeAt] * Vp6MacroblockSize;
    width = bytes[sizeAt + 1] * Vp6MacroblockSize;
}

// Screen video and Screen video 2: every frame starts with the block width
// and the picture width (4 and 12 bits), then the block height and the
// picture height.
constexpr uint32_t ScreenMinimumBytes = 4;
constexpr uint32_t ScreenPictureSideBits = 12;

void probeScreen(const uint8_t* bytes, uint32_t count, int32_t& width, int32_t& height) {
    if (count < ScreenMinimumBytes) return;
    width = static_cast<int32_t>(readBits(bytes, 4, ScreenPictureSideBits));
    height = static_cast<int32_t>(readBits(bytes, 20, ScreenPictureSideBits));
}

}  // namespace

void probePictureSize(CodecKind kind, const uint8_t* bytes, uint32_t count, int32_t& width,
                      int32_t& height) {
    if (!bytes) return;
    switch (kind) {
        case VideoH263:
            probeH263(bytes, count, width, height);
            break;
        case VideoVp6:
        case VideoVp6Alpha:
            probeVp6(bytes, count, width, height);
            break;
        case VideoScreen:
        case VideoScreen2:
            probeScreen(bytes, count, width, height);
            break;
        default:
            // Unknown codecs: the size stays unknown.
            break;
    }
}

}  // namespace corvalin
