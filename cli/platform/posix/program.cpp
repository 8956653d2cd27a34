/*
 * Answers questions about this process and others from argv, /proc and the null signal.
 */
#include "cli/platform/program.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

namespace corvalin::platform {

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareStandardStreams() {}

std::string executableFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.has_parent_path()) return ".";
    return self.parent_path().string();
}

unsigned long processId() { return (unsigned long)::getpid(); }

bool processRunning(unsigned long id) {
    // kill takes 0 as the caller's own process group and negative numbers as groups, so neither
    // may reach it.
    if (id == 0 || id > (unsigned long)std::numeric_limits<pid_t>::max()) return false;
    // Signal 0 only checks; a refusal such as EPERM still proves the process exists.
    return ::kill(pid_t(id), 0) == 0 || errno != ESRCH;
}

}  // namespace corvalin::platform
