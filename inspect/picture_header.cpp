#include "inspect/picture_header.h"

namespace corvalin::inspect {

namespace {

// Fields of up to 16 bits, most significant bit first, from bytes that the
// caller has counted.
class Bits {
public:
    explicit Bits(const uint8_t* bytes) : bytes_(bytes) {}
    uint32_t at(size_t first, unsigned count) const {
        uint32_t value = 0;
        for (size_t bit = first; bit < first + count; ++bit)
            value = value << 1 | ((bytes_[bit / 8] >> (7 - bit % 8)) & 1u);
        return value;
    }

private:
    const uint8_t* bytes_;
};

// H.263: a 17-bit start code whose last bit is 1, 5 bits of version, 8 of
// temporal reference, a 3-bit size code; codes 0 and 1 are followed by a
// width and a height of 8 or 16 bits each, codes 2 to 6 name a fixed size.
constexpr size_t H263StartCodeEnd = 16;
constexpr size_t H263SizeCode = 30;
constexpr size_t H263CustomSize = 33;
constexpr PictureSize H263Fixed[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

// VP6: bit 7 of byte 0 marks an inter frame, bit 0 the marker; byte 1 holds
// the profile in bits 2..1. With the marker or profile 0 a 16-bit offset
// comes before the size bytes. A header is taken only with two bytes after
// its size bytes.
constexpr uint8_t Vp6Inter = 0x80;
constexpr uint8_t Vp6Marker = 0x01;
constexpr int32_t Vp6Macroblock = 16;

}  // namespace

std::optional<PictureSize> h263PictureSize(const uint8_t* bytes, size_t count) {
    if (count < 5) return std::nullopt;
    const Bits bits(bytes);
    if (!bits.at(H263StartCodeEnd, 1)) return std::nullopt;
    const uint32_t code = bits.at(H263SizeCode, 3);
    if (code >= 2 && code <= 6) return H263Fixed[code - 2];
    if (code == 7) return std::nullopt;
    const unsigned field = code == 0 ? 8 : 16;
    if (count < (code == 0 ? 7u : 9u)) return std::nullopt;
    return PictureSize{int32_t(bits.at(H263CustomSize, field)),
                       int32_t(bits.at(H263CustomSize + field, field))};
}

std::optional<PictureSize> vp6PictureSize(const uint8_t* bytes, size_t count) {
    if (count < 6 || (bytes[0] & Vp6Inter)) return std::nullopt;
    const bool offsetFirst = (bytes[0] & Vp6Marker) || ((bytes[1] >> 1) & 3) == 0;
    const size_t at = offsetFirst ? 4 : 2;
    if (count < at + 4) return std::nullopt;
    return PictureSize{bytes[at + 1] * Vp6Macroblock, bytes[at] * Vp6Macroblock};
}

}  // namespace corvalin::inspect
