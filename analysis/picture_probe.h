// The picture size of a video stream, read from the start of one frame.
#pragma once

#include <cstdint>

#include "analysis/flv_file_data.h"

namespace corvalin {

// Learns the picture size from the start of a video frame. Writes both cells
// or neither, and reads no byte at or beyond count.
void probePictureSize(CodecKind kind, const uint8_t* bytes, uint32_t count, int32_t& width,
                      int32_t& height);

}  // namespace corvalin
