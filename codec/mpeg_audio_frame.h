// How many samples an MPEG audio Layer III frame holds: 1152 for MPEG-1,
// whose rates are 32000, 44100 and 48000 Hz, and 576 for MPEG-2 and 2.5,
// whose rates all lie below. The plug-in, doctor's walk and the checks of one
// against the other count the frames' time by these.
#pragma once

#include <cstdint>

namespace corvalin::codec {

constexpr uint32_t Mpeg1Layer3Samples = 1152;
constexpr uint32_t Mpeg2Layer3Samples = 576;
constexpr uint32_t Mpeg1LowestRate = 32000;

// The samples of one Layer III frame at sampleRate.
constexpr uint32_t layer3SamplesAtRate(uint32_t sampleRate) {
    return sampleRate < Mpeg1LowestRate ? Mpeg2Layer3Samples : Mpeg1Layer3Samples;
}

}  // namespace corvalin::codec
