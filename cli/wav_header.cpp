/*
 * Builds the 44 bytes that precede the PCM data of a WAV file, with numbers in little-endian order
 * on any machine.
 */
#include "wav_header.h"

namespace corvalin {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Takes a literal of exactly four letters; its terminating null is not written.
void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<uint8_t> wavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                               uint32_t dataBytes) {
    const uint32_t blockAlign = uint32_t(channels) * bitsPerSample / 8;
    const uint32_t padding = dataBytes % 2;
    std::vector<uint8_t> out;
    out.reserve(44);
    putTag(out, "RIFF");
    // Counts what follows this field: the other 36 header bytes, the data and a pad byte after odd
    // data. 5 data bytes give 42 here, but stay 5 in the data chunk's size.
    put32(out, 36 + dataBytes + padding);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // WAVE_FORMAT_PCM
    put16(out, channels);
    put32(out, sampleRate);
    put32(out, sampleRate * blockAlign);
    put16(out, blockAlign);
    put16(out, bitsPerSample);
    putTag(out, "data");
    put32(out, dataBytes);
    return out;
}

}  // namespace corvalin
