/*
 * Makes two FLV files that differ only in the pause in their sound, runs the same commands on both
 * and compares the peak memory. Both get the same picture span, so they hold equally many
 * pictures. Each command runs as a child process, first on the file without the pause, then on the
 * one with it, and SilenceAllowance bounds the difference. The made files and the commands'
 * outputs are removed at the end.
 */
#include "silence_contender.h"

#include <cstdio>
#include <string>
#include <vector>

#include "convert_contender.h"
#include "flv_generator.h"

namespace corvalin::bench {

namespace {

namespace fs = std::filesystem;

constexpr double MiB = 1024.0 * 1024.0;

}  // namespace

bool compareSilenceWithPlainSound(const SilenceRequest& request, bool check) {
    const fs::path paused = request.folder / "sound-pauses.flv";
    const fs::path plain = request.folder / "sound-plays.flv";
    GeneratedFlv made;
    GeneratedFlv madePlain;
    std::string error;
    // The pictures go on for 10 s after the sound comes back, in both files.
    const uint32_t pictureSpan = request.pauseMs + 12000;
    // pictureStepMs keeps its default of 5000, which the heading printed below states as 5 s. A
    // pause of 4 hours gives a span of 14412000 ms and so 2883 pictures.
    if (!generatePausedFlv({request.source, paused, request.pauseMs, pictureSpan}, made, error) ||
        !generatePausedFlv({request.source, plain, 0, pictureSpan}, madePlain, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const std::string program = request.program.string();
    const std::string out = (request.folder / "silence-out").string();
    struct Command {
        const char* name;
        std::vector<std::string> arguments;  // FILE is the file
    };
    // Both runs of a command write to the same output names, so extract and convert pass --force.
    const Command commands[] = {
        {"index", {"index", "FILE"}},
        {"index --json", {"index", "--json", "FILE"}},
        {"check", {"check", "FILE"}},
        {"extract --audio --video",
         {"extract", "FILE", "--audio", out + ".mp3", "--video", out + ".raw", "--force"}},
        {"convert", {"convert", "FILE", out + ".avi", "--force"}},
    };
    std::printf(
        "\n  a pause in the sound of %.1f h, %llu pictures 5 s apart: peak resident memory with "
        "and without the pause; allowance %.1f MiB\n",
        double(request.pauseMs) / 3600e3, (unsigned long long)made.videoTags,
        double(SilenceAllowance) / MiB);
    bool ok = true;
    for (const Command& command : commands) {
        // Index 0 is the run on the file without the pause, index 1 the run on the file with it.
        ConvertRun runs[2];
        for (int pauses = 0; pauses < 2; ++pauses) {
            std::vector<std::string> line = {program};
            for (const std::string& argument : command.arguments)
                line.push_back(argument == "FILE" ? (pauses ? paused : plain).string() : argument);
            runs[pauses] = runChild(request.self, line);
        }
        const bool ran = runs[0].ok && runs[1].ok;
        // Adding the allowance to the plain run, rather than subtracting the two peaks, lets a
        // paused run that needs less pass without an unsigned wrap. Against 12.0 MiB, 12.9 is
        // within the allowance and 13.1 is over.
        const bool met = runs[1].peakResidentBytes <= runs[0].peakResidentBytes + SilenceAllowance;
        std::printf("    %-26s %7.1f MiB, without %7.1f MiB: %s\n", command.name,
                    double(runs[1].peakResidentBytes) / MiB,
                    double(runs[0].peakResidentBytes) / MiB,
                    !ran ? "FAILED" : met ? "within the allowance" : "OVER THE ALLOWANCE");
        if (!ran || (check && !met)) ok = false;
    }
    // With an error_code, a removal that fails neither throws nor changes the result.
    std::error_code ignored;
    for (const char* extension : {".mp3", ".raw", ".avi"}) fs::remove(out + extension, ignored);
    fs::remove(paused, ignored);
    fs::remove(plain, ignored);
    return ok;
}

}  // namespace corvalin::bench
