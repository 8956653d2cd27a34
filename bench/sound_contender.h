// The sound the plug-in decodes, beside ffmpeg decoding the same file: open
// and a whole read of the audio stream the host's way, on a long Nellymoser
// file and a long Speex file that ffmpeg encodes first, next to `ffmpeg
// -threads 1 -i FILE -f null -` in the same rounds; and what a read far from
// where the last one ended costs.
#pragma once

#include <filesystem>

namespace corvalin::bench {

// Prints the medians and the median ratios. False when a file cannot be
// made or a read delivers other samples than the stream holds.
bool compareDecodedSound(const std::filesystem::path& folder, double minutes, int rounds);

}  // namespace corvalin::bench
