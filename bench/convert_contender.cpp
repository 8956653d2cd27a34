/*
 * Measures a command's time and peak memory through a process in between. runChild starts self
 * with --measure-child; measureChild then forks, runs the command and prints one line, which
 * runChild reads from a pipe and parses. The print and scan formats must therefore change
 * together.
 */
#include "convert_contender.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

extern char** environ;

namespace corvalin::bench {

ConvertRun runConvert(const std::filesystem::path& self, const std::filesystem::path& program,
                      const std::filesystem::path& in, const std::filesystem::path& out) {
    return runChild(self, {program.string(), "convert", in.string(), out.string(), "--force"});
}

ConvertRun runChild(const std::filesystem::path& self, const std::vector<std::string>& command) {
    ConvertRun run;
    // argv points into these strings, so texts must not change once argv is filled.
    std::vector<std::string> texts = {self.string(), "--measure-child"};
    texts.insert(texts.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (const std::string& text : texts) argv.push_back(const_cast<char*>(text.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t got; spawned == 0 && (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, size_t(got));
    ::close(pipeEnds[0]);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(child, &status, 0);
    int exitStatus = -1;
    unsigned long long peak = 0;
    // A report of "0 1.250000 10485760" means exit status 0, 1.25 s and 10 MiB. With fewer than
    // three fields ok stays false.
    if (std::sscanf(report.c_str(), "%d %lf %llu", &exitStatus, &run.seconds, &peak) != 3)
        return run;
    // status belongs to the process in between, exitStatus to the command it ran; both must be 0.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && exitStatus == 0;
    run.peakResidentBytes = peak;
    return run;
}

int measureChild(char** command) {
    // The copies made by dup2 do not inherit O_CLOEXEC, so they stay open across exec while this
    // descriptor closes.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(command[0], command);
        ::_exit(127);
    }
    if (child < 0) return 1;
    int status = 0;
    struct rusage usage = {};
    // wait4 gives the usage of this one child. A command that could not be executed is reported as
    // exit status 127, and measureChild still returns 0.
    if (::wait4(child, &status, 0, &usage) != child) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ru_maxrss is in KiB on Linux.
    std::printf("%d %.6f %llu\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
                (unsigned long long)usage.ru_maxrss * 1024);
    return 0;
}

}  // namespace corvalin::bench
