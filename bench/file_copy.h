// The contender that writing commands are measured against: a copy of a
// file, read and written in pieces of one buffer's size, as cp does; and the
// same copy put on the disk before it counts as done, as corvalin puts each
// output there before it renames it into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvalin::bench {

// Copies from into to (made anew) in pieces of buffer's size, and with
// onDisk waits until the system has the copy on the disk (fsync); the bytes
// copied, 0 on failure.
uint64_t copyInPieces(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::vector<uint8_t>& buffer, bool onDisk = false);

}  // namespace corvalin::bench
