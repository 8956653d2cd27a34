/*
 * Lays out the fixed bytes that go before PCM samples, from sizes known beforehand; the samples
 * and any pad byte are left to the caller.
 */
#include "wav_header.h"

#include "host/windows_formats.h"
#include "riff/riff_writer.h"

namespace corvalin {

std::vector<uint8_t> wavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                               uint32_t dataBytes) {
    using avi::fourCc;
    // Bytes per sample frame across all channels: 2 channels of 16 bits give 4.
    const uint32_t blockAlign = uint32_t(channels) * bitsPerSample / 8;
    const uint32_t padding = dataBytes % 2;
    avi::FieldWriter header;
    // dataBytes must not exceed MaxWavDataBytes, or this 32-bit sum wraps; 5 data bytes give 36 +
    // 5 + 1 = 42.
    header.code(fourCc("RIFF"))
        .u32(WavRiffSizeBeforeData + dataBytes + padding)
        .code(fourCc("WAVE"))
        .code(fourCc("fmt "))
        .u32(WavFormatChunkBytes)
        .u16(format_constants::WaveFormatPcm)
        .u16(channels)
        .u32(sampleRate)
        .u32(sampleRate * blockAlign)
        .u16(uint16_t(blockAlign))
        .u16(bitsPerSample)
        .code(fourCc("data"))
        .u32(dataBytes);
    return header.bytes();
}

}  // namespace corvalin
