// corvalin decode beside ffmpeg decoding the same file's video, both as
// programs, in the same rounds.
#pragma once

#include <filesystem>

namespace corvalin::bench {

// Prints the medians and the median ratios of corvalin decode to ffmpeg's
// decode alone (-f null) and to ffmpeg's framemd5 of the same pictures.
// False when corvalin decode fails or its pictures are not ffmpeg's.
bool compareDecodeWithFfmpeg(const std::filesystem::path& path, int rounds);

}  // namespace corvalin::bench
