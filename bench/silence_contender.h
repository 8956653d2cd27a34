// The commands that walk every sample the plug-in serves (index, check,
// extract, convert) on a file whose sound pauses for hours, next to the same
// tags whose sound does not pause. The plug-in serves the pause as a run of
// silent frames; each command must hold such a run as one entry, so that
// its peak memory is that of the file, not of the hours it serves.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvalin::bench {

struct SilenceRequest {
    std::filesystem::path self;     // the benchmark, for the children's peak memory
    std::filesystem::path program;  // corvalin, with the module beside it
    std::filesystem::path folder;   // where the files are made
    std::filesystem::path source;   // whose first pictures and second of sound are taken
    uint32_t pauseMs = 4 * 3600 * 1000;
};

// Prints each command's peak memory on both files. False when a command
// failed or (with check) needed more than SilenceAllowance more on the file
// that pauses.
bool compareSilenceWithPlainSound(const SilenceRequest& request, bool check);

// What a command may hold more where the sound pauses: the run of silence
// costs an entry or two, far below the megabytes one entry per silent frame
// takes over hours.
constexpr uint64_t SilenceAllowance = 1 << 20;

}  // namespace corvalin::bench
