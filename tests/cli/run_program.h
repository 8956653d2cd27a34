// Runs a program with arguments and no shell, and hands back its exit status
// and everything it wrote to standard output and standard error.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace corvalin::test {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    const std::string content = readWholeFile(path);
    return std::vector<uint8_t>(content.begin(), content.end());
}

// The machine an ELF program is built for: its class, byte order and machine
// fields, or nothing for a file that is no ELF program.
inline std::string elfMachine(const char* path) {
    unsigned char header[20] = {};
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return "";
    const bool whole = ::read(file, header, sizeof header) == ssize_t(sizeof header);
    ::close(file);
    const unsigned char elf[] = {0x7F, 'E', 'L', 'F'};
    if (!whole || std::memcmp(header, elf, sizeof elf) != 0) return "";
    return {char(header[4]), char(header[5]), char(header[18]), char(header[19])};
}

// The command that starts program with arguments. Where this test program
// runs under an emulator (a 32-bit build on a machine whose kernel refuses
// 32-bit code; scripts/run-i386 names it in CORVALIN_EMULATOR), a program
// built for the same machine, such as corvalin, is started under it too, as
// the kernel would refuse it; every other program (ffmpeg, ffprobe) starts
// as it is.
inline std::vector<std::string> commandFor(const std::string& program,
                                           const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    const char* emulator = std::getenv("CORVALIN_EMULATOR");
    if (emulator && *emulator && elfMachine(program.c_str()) == elfMachine("/proc/self/exe"))
        command.push_back(emulator);
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// In a child process: becomes program with arguments, started as commandFor
// says, or ends with status 127.
[[noreturn]] inline void execProgram(const std::string& program,
                                     const std::vector<std::string>& arguments) {
    const std::vector<std::string> command = commandFor(program, arguments);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// inChild, when given, runs in the child before the program starts: to set
// a limit or a signal's disposition, which the program inherits.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::function<void()>& inChild = nullptr) {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> runs{0};
    const fs::path folder =
        fs::temp_directory_path() /
        ("corvalin-run-" + std::to_string(getpid()) + "-" + std::to_string(runs.fetch_add(1)));
    fs::create_directories(folder);
    const fs::path outPath = folder / "out";
    const fs::path errPath = folder / "err";

    ProgramRun run;
    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (inChild) inChild();
        execProgram(program, arguments);
    }
    if (child > 0) {
        int wait = 0;
        if (waitpid(child, &wait, 0) == child) {
            if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
            if (WIFSIGNALED(wait)) run.signal = WTERMSIG(wait);
        }
        run.out = readWholeFile(outPath);
        run.err = readWholeFile(errPath);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return run;
}

// Whether a program can be found on PATH, for the checks that use ffmpeg.
inline std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

}  // namespace corvalin::test
