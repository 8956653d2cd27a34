// corvalin decode beside ffmpeg decoding the same file's video, both as
// programs, in the same rounds.
#pragma once

#include <filesystem>

namespace corvalin::bench {

// Prints the medians and the median ratios, to ffmpeg's decode alone (-f
// null), of the module's decoder driven over every sample in this process
// (the wrapper's target) and of corvalin decode, and of corvalin decode to
// ffmpeg's framemd5 of the same pictures.
// False when corvalin decode fails or its pictures are not ffmpeg's.
bool compareDecodeWithFfmpeg(const std::filesystem::path& path, int rounds);

}  // namespace corvalin::bench
