// The RIFF header of a PCM WAV file, written in front of the audio that the
// host reads from a PCM stream.
#pragma once

#include <cstdint>
#include <vector>

namespace corvalin {

// The data chunk is padded to an even length, as RIFF wants; the pad byte is
// counted in the RIFF size but not in the data size.
constexpr uint64_t MaxWavDataBytes = 0xFFFFFFFFull - 36 - 1;

// The 44 header bytes for dataBytes of interleaved samples: 8-bit samples are
// unsigned, 16-bit ones signed little-endian.
std::vector<uint8_t> wavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                               uint32_t dataBytes);

}  // namespace corvalin
