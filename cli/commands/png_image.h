// A picture of red, green and blue rows as the bytes of a PNG file, by
// stb_image_write (Debian's libstb-dev), which needs no library at run time
// and builds alike for every target.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/commands/picture.h"

namespace corvalin {

// Nothing when the picture is empty or the encoder fails.
std::vector<uint8_t> pngBytes(const Picture& rgb);

}  // namespace corvalin
