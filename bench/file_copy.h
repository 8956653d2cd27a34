// The contender that writing commands are measured against: a plain copy of
// a file, read and written in pieces of one buffer's size, as cp does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvalin::bench {

// Copies from into to (made anew) in pieces of buffer's size; the bytes
// copied, 0 on failure.
uint64_t copyInPieces(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::vector<uint8_t>& buffer);

}  // namespace corvalin::bench
