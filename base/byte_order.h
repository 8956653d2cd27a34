// Numbers of a fixed byte order in arrays of bytes: the FLV format, MP3
// headers and AMF0 are big-endian; the Windows records (PE headers, RIFF, WAV,
// BITMAPINFOHEADER, WAVEFORMATEX) little-endian. Each read or write takes
// exactly its width of bytes at the pointer; the caller has counted them. The
// ...At readers are for records held as a vector of what another party handed
// out, which may be too short: a field the bytes do not hold whole reads as 0.
//
// Everyone may include this: it knows nothing of the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvalin {

constexpr uint16_t readBig16(const uint8_t* bytes) {
    return uint16_t(uint32_t(bytes[0]) << 8 | bytes[1]);
}
constexpr uint32_t readBig24(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
}
constexpr uint32_t readBig32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | readBig24(bytes + 1);
}
constexpr uint64_t readBig64(const uint8_t* bytes) {
    return uint64_t(readBig32(bytes)) << 32 | readBig32(bytes + 4);
}

constexpr uint16_t readLittle16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | uint32_t(bytes[1]) << 8);
}
constexpr uint32_t readLittle32(const uint8_t* bytes) {
    return readLittle16(bytes) | uint32_t(readLittle16(bytes + 2)) << 16;
}

constexpr void writeBig16(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}
constexpr void writeBig24(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 16);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value);
}
constexpr void writeBig32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    writeBig24(out + 1, value);
}

constexpr void writeLittle16(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}
constexpr void writeLittle32(uint8_t* out, uint32_t value) {
    writeLittle16(out, uint16_t(value));
    writeLittle16(out + 2, uint16_t(value >> 16));
}

constexpr uint16_t readLittle16At(std::span<const uint8_t> bytes, size_t at) {
    return at <= bytes.size() && bytes.size() - at >= 2 ? readLittle16(bytes.data() + at) : 0;
}
constexpr uint32_t readLittle32At(std::span<const uint8_t> bytes, size_t at) {
    return at <= bytes.size() && bytes.size() - at >= 4 ? readLittle32(bytes.data() + at) : 0;
}

}  // namespace corvalin
