// corvalin convert in the benchmark, next to what it should cost: a plain
// copy of the same file, read and written in 1 MiB pieces as cp does. The
// conversion runs as corvalin itself, a child process, whose peak resident
// memory the kernel reports when it ends (ru_maxrss of wait4).
//
// Linux carries the peak of the memory a process had before exec over into
// its ru_maxrss, and a child spawned by the benchmark starts in the
// benchmark's memory. So the benchmark starts a fresh copy of itself with
// --measure-child, which forks from its own small memory, execs corvalin and
// reports what wait4 says.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvalin::bench {

struct ConvertRun {
    bool ok = false;                 // exited with 0
    double seconds = 0;              // from start to its end, as the user waits for it
    uint64_t peakResidentBytes = 0;  // the child's ru_maxrss
};

// Runs `program convert in out --force` with its output thrown away, through
// a fresh copy of the benchmark (self) running measureChild.
ConvertRun runConvert(const std::filesystem::path& self, const std::filesystem::path& program,
                      const std::filesystem::path& in, const std::filesystem::path& out);
// The same for any command: the program and its arguments.
ConvertRun runChild(const std::filesystem::path& self, const std::vector<std::string>& command);

// The benchmark's --measure-child mode: runs the command, waits for it, and
// prints "exit-status seconds peak-resident-bytes". Returns 0 when it ran.
int measureChild(char** command);

}  // namespace corvalin::bench
