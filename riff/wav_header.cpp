#include "wav_header.h"

#include <cstring>

#include "base/byte_order.h"
#include "host/windows_formats.h"

namespace corvalin {

namespace {

constexpr size_t WavHeaderBytes = 44;

}  // namespace

std::vector<uint8_t> wavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                               uint32_t dataBytes) {
    const uint32_t blockAlign = uint32_t(channels) * bitsPerSample / 8;
    const uint32_t padding = dataBytes % 2;
    std::vector<uint8_t> out(WavHeaderBytes);
    uint8_t* at = out.data();
    auto tag = [&at](const char(&code)[5]) {
        std::memcpy(at, code, 4);
        at += 4;
    };
    auto u16 = [&at](uint32_t value) {
        writeLittle16(at, uint16_t(value));
        at += 2;
    };
    auto u32 = [&at](uint32_t value) {
        writeLittle32(at, value);
        at += 4;
    };
    tag("RIFF");
    u32(36 + dataBytes + padding);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(format_constants::WaveFormatPcm);
    u16(channels);
    u32(sampleRate);
    u32(sampleRate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    tag("data");
    u32(dataBytes);
    return out;
}

}  // namespace corvalin
