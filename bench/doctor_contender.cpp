/*
 * Times three things on one file in each round: opening and closing it through the module, a full
 * examination, and a bare FLV walk over a plain stdio stream. One loaded host serves the rounds,
 * and the times gather in vectors whose medians are printed at the end. A bad finding makes the
 * result false without stopping the rounds, while a missed target shows only in the printed text.
 */
#include "doctor_contender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands/examine_file.h"
#include "cli/host/plugin_host.h"
#include "inspect/flv_walk.h"
#include "timing.h"

namespace corvalin::bench {

namespace {


// doctor reads the file once more by itself, beside open.
constexpr double DoctorTarget = 1.5;

}  // namespace

bool compareDoctorWithOpen(const std::filesystem::path& path, int rounds) {
    PluginHost host;
    std::string error;
    // Loaded before any clock starts, so the load counts in none of the figures.
    if (!host.load(CORVALIN_MODULE_PATH, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::vector<double> opening, doctoring, walking, ratios;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        std::unique_ptr<HostedFile> file = host.open(path.string(), error);
        file->close(nullptr);
        const double open = secondsSince(start);

        start = Clock::now();
        const inspect::Diagnosis diagnosis = examineFile(host, path.string());
        const double doctor = secondsSince(start);
        if (diagnosis.hasError() || !diagnosis.video.served || !diagnosis.audio.served) {
            std::fprintf(stderr, "doctor found an error in %s or no stream:\n  %s\n  %s\n",
                         path.c_str(), diagnosis.video.text.c_str(), diagnosis.audio.text.c_str());
            ok = false;
        }
        // doctor's own walk alone: the part that open does not already pay.
        start = Clock::now();
        if (std::FILE* stream = std::fopen(path.c_str(), "rb")) {
            inspect::FileSource source(stream);
            const inspect::FileWalk walk = inspect::walkFlv(source);
            std::fclose(stream);
            // An empty video index fails the comparison too, whatever doctor reported.
            if (walk.videoIndex.empty()) ok = false;
        }
        walking.push_back(secondsSince(start));
        opening.push_back(open);
        doctoring.push_back(doctor);
        // Divided within the round, so a slow spell that hits both sides largely cancels: 3 ms
        // over 2 ms gives 1.5, which still meets the target.
        ratios.push_back(doctor / open);
    }
    const double ratio = median(ratios);
    std::printf(
        "  %-44s %9.2f ms  through the module; doctor %.2f ms = %.2f x open   target <= "
        "%.1f: %s\n",
        "open vs corvalin doctor", median(opening) * 1e3, median(doctoring) * 1e3, ratio,
        DoctorTarget, ratio <= DoctorTarget ? "met" : "MISSED");
    // This ratio is of the two medians, not a median of per-round ratios as above.
    std::printf("  %-44s %9.2f ms  %.2f x open\n", "doctor's own walk of the file",
                median(walking) * 1e3, median(walking) / median(opening));
    return ok;
}

}  // namespace corvalin::bench
