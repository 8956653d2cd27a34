// What the POSIX parts of the platform layer share: 64-bit file offsets, and
// the system's text for an errno value.
#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>

namespace corvalin::platform {

// Folder listings, file sizes and write positions of 64 bits on 32-bit
// systems too: the build asks for them (_FILE_OFFSET_BITS) where they are not
// the default, and readdir fails without them on file systems that hand out
// 64-bit folder positions.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8,
              "32-bit builds need 64-bit file offsets and inode numbers");

inline std::string errnoText(int number) { return std::system_category().message(number); }

}  // namespace corvalin::platform
