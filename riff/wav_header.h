// The RIFF header of a PCM WAV file, written in front of the audio that the
// host reads from a PCM stream: 'RIFF', 'WAVE', the 'fmt ' chunk of a
// WAVEFORMAT with its bits per sample, and the header of the 'data' chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace corvalin {

// The header's bytes and the part of them that the RIFF size counts (all
// but 'RIFF' and the size itself).
constexpr uint32_t WavFormatChunkBytes = 16;
constexpr uint32_t WavHeaderBytes = 12 + 8 + WavFormatChunkBytes + 8;
constexpr uint32_t WavRiffSizeBeforeData = WavHeaderBytes - 8;

// The data chunk is padded to an even length, as RIFF wants; the pad byte is
// counted in the RIFF size but not in the data size.
constexpr uint64_t MaxWavDataBytes = 0xFFFFFFFFull - WavRiffSizeBeforeData - 1;

// The header for dataBytes of interleaved samples: 8-bit samples are
// unsigned, 16-bit ones signed little-endian.
std::vector<uint8_t> wavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                               uint32_t dataBytes);

}  // namespace corvalin
