// MPEG audio frame headers as the plug-in cuts MP3 tags: Layer III of
// MPEG-1, MPEG-2 and MPEG-2.5, free format and the reserved values refused.
// doctor checks the frames itself, with its own tables, so that what it says
// about lost bytes does not lean on the code it is checking.
#pragma once

#include <cstdint>

namespace corvalin::inspect {

struct MpegAudioHeader {
    bool valid = false;    // a whole Layer III header the plug-in accepts
    unsigned version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer = 0;    // 1 Layer III, 2 Layer II, 3 Layer I (the field's values)
    bool synced = false;   // the eleven sync bits are set
    uint32_t sampleRate = 0;
    unsigned channels = 0;
    uint32_t frameLength = 0;  // bytes, header included
    uint32_t samplesPerFrame = 0;
};

// Decodes the four header bytes at bytes.
MpegAudioHeader decodeMpegAudioHeader(const uint8_t* bytes);

}  // namespace corvalin::inspect
