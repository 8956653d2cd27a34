/*
 * Times one batch conversion of a folder against a separate process for each file, and checks that
 * both give the same bytes. An archive of small and large files is made first, and its list of
 * inputs then drives every later step: the timed rounds, the comparison of outputs, the memory
 * runs, the folder walk and doctor's summary. The comparison reads what the last round left on
 * disk, so it has to come after the rounds and before the clean-up. Wrong answers found along the
 * way are gathered into one result while the measuring goes on, but a failure to make the archive
 * or load the module ends the run at once.
 */
#include "batch_contender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/commands/doctor_summary.h"
#include "cli/commands/examine_file.h"
#include "cli/host/plugin_host.h"
#include "cli/output/folder_walk.h"
#include "convert_contender.h"
#include "flv_generator.h"
#include "timing.h"

namespace corvalin::bench {

namespace {

namespace fs = std::filesystem;

constexpr double MiB = 1024.0 * 1024.0;
// The batch against the sum of the files one by one.
constexpr double BatchTarget = 1.0;
// What the batch may hold beyond the largest single conversion: the
// allocator's pages from the files before.
constexpr double BatchMemorySlack = 8 * MiB;

// Runs a program with its output thrown away; true when it exited with 0.
bool runQuietly(const std::vector<std::string>& arguments) {
    std::string ignored;
    return runProgram(arguments, ignored);
}

// A file that cannot be opened reads as an empty vector, the same as an empty file, so callers
// that compare two files must also check for emptiness.
std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Input {
    fs::path path;
    std::string relative;  // below the archive, as the batch mirrors it
    uint64_t bytes = 0;
};

// Small files in folders of 20, as an archive by date holds them, and the
// large ones at the top.
bool makeArchive(const BatchRequest& request, const fs::path& archive, std::vector<Input>& inputs) {
    fs::create_directories(archive);
    for (int i = 0; i < request.smallFiles; ++i) {
        // Twenty consecutive files share a folder: i = 45 gives 45 / 20 = 2, hence
        // day-102/clip-1045.flv.
        const std::string folder = "day-" + std::to_string(100 + i / 20);
        const std::string relative = folder + "/clip-" + std::to_string(1000 + i) + ".flv";
        fs::create_directories(archive / folder);
        // copy_file without options throws when the target exists, so the archive must not still
        // hold these files from an earlier run.
        fs::copy_file(request.smallSource, archive / relative);
        inputs.push_back({archive / relative, relative, fs::file_size(archive / relative)});
    }
    for (int i = 0; i < request.largeFiles; ++i) {
        const std::string relative = "long-" + std::to_string(i) + ".flv";
        GeneratedFlv made;
        std::string error;
        if (!generateFlv({request.largeSource, archive / relative, request.largeBytes, 0}, made,
                         error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        // The size recorded is the one the generator reports, not the one requested, so the total
        // and the choice of the largest file go by it.
        inputs.push_back({archive / relative, relative, made.bytes});
    }
    return true;
}

// Swaps the last four characters, so the name must end in a three-letter extension with its dot:
// day-100/clip-1000.flv becomes day-100/clip-1000.avi.
std::string aviOf(const std::string& relative) {
    return relative.substr(0, relative.size() - 4) + ".avi";
}

}  // namespace

bool compareBatchWithSingles(const BatchRequest& request, bool check) {
    const fs::path archive = request.folder / "archive";
    const fs::path batchOut = request.folder / "batch-out";
    const fs::path singleOut = request.folder / "single-out";
    std::vector<Input> inputs;
    if (!makeArchive(request, archive, inputs)) return false;
    uint64_t totalBytes = 0;
    // Needs at least one input, so the request must ask for one small or large file or more. Among
    // files of equal size the first is kept.
    const Input* largest = &inputs.front();
    for (const Input& input : inputs) {
        totalBytes += input.bytes;
        if (input.bytes > largest->bytes) largest = &input;
    }
    // Into the page cache, as in every other measure here.
    for (const Input& input : inputs) bytesOf(input.path);

    const std::vector<std::string> batchCommand = {
        request.program.string(), "convert", "--to", batchOut.string(), archive.string(), "--force"};
    // Cleared by any failure below and never set again, so the remaining figures are still
    // measured and printed after one.
    bool ok = true;
    std::vector<double> batchTimes, singleTimes, ratios;
    for (int round = 0; round < request.rounds; ++round) {
        // Both output folders go before each round, so that neither side finds files from the
        // round before. On the first round there is nothing to remove.
        std::error_code ignored;
        fs::remove_all(batchOut, ignored);
        fs::remove_all(singleOut, ignored);
        double batch = 0, singles = 0;
        auto runBatch = [&] {
            const Clock::time_point start = Clock::now();
            // Every file of this archive converts.
            if (!runQuietly(batchCommand)) {
                std::fprintf(stderr, "corvalin convert --to FAILED\n");
                ok = false;
            }
            batch = secondsSince(start);
        };
        auto runSingles = [&] {
            // A shell loop makes the folders as it goes; so does this, untimed.
            for (const Input& input : inputs)
                fs::create_directories((singleOut / input.relative).parent_path());
            const Clock::time_point start = Clock::now();
            for (const Input& input : inputs) {
                if (!runQuietly({request.program.string(), "convert", input.path.string(),
                                 (singleOut / aviOf(input.relative)).string(), "--force"})) {
                    std::fprintf(stderr, "corvalin convert %s FAILED\n", input.path.c_str());
                    ok = false;
                }
            }
            singles = secondsSince(start);
        };
        // Whichever goes first pays for what the kernel still writes back.
        if (round % 2 == 0) {
            runBatch();
            runSingles();
        } else {
            runSingles();
            runBatch();
        }
        batchTimes.push_back(batch);
        singleTimes.push_back(singles);
        // The ratio is taken within a round, where both sides ran close together, and the median
        // comes later. It can differ from the quotient of the printed times: batches of 1, 2 and 3
        // s against singles of 2, 6 and 3 s give a median ratio of 0.50, while the medians give 2
        // / 3 = 0.67.
        ratios.push_back(batch / singles);
    }
    for (const Input& input : inputs) {
        const std::string avi = aviOf(input.relative);
        // Two missing outputs would compare as equal, since both read as empty; the second test
        // makes that a wrong answer.
        if (bytesOf(batchOut / avi) != bytesOf(singleOut / avi) || bytesOf(batchOut / avi).empty()) {
            std::fprintf(stderr, "wrong answer: the batch's %s differs from convert IN OUT's\n",
                         avi.c_str());
            ok = false;
        }
    }

    // Peak memory: the batch as a whole, and the largest file alone.
    const ConvertRun largestAlone =
        runConvert(request.self, request.program, largest->path, request.folder / "largest.avi");
    // The same command once more, now over the outputs already compared, which --force lets it
    // replace.
    const ConvertRun batchMemory = runChild(request.self, batchCommand);
    if (!largestAlone.ok || !batchMemory.ok) ok = false;

    // The walk of the folder, and doctor's totals over its files, in-process.
    std::vector<double> walking;
    size_t found = 0;
    for (int round = 0; round < request.rounds; ++round) {
        const Clock::time_point start = Clock::now();
        found = findFlvFiles({archive.string()}).files.size();
        walking.push_back(secondsSince(start));
    }
    if (found != inputs.size()) {
        std::fprintf(stderr, "wrong answer: the walk found %zu of %zu files\n", found,
                     inputs.size());
        ok = false;
    }
    double examining = 0, summing = 0;
    {
        PluginHost host;
        std::string error;
        if (!host.load(CORVALIN_MODULE_PATH, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        std::vector<inspect::Diagnosis> diagnoses;
        // The clock starts after the module is loaded, so the time holds only the examining of the
        // files.
        Clock::time_point start = Clock::now();
        for (const Input& input : inputs) diagnoses.push_back(examineFile(host, input.path.string()));
        examining = secondsSince(start);
        start = Clock::now();
        DoctorSummary summary;
        // Diagnoses were added in the order of inputs, so one index pairs each path with its own
        // result.
        for (size_t i = 0; i < inputs.size(); ++i) summary.add(inputs[i].path.string(), diagnoses[i]);
        // Both forms are built inside the timed stretch, and their combined length is checked
        // afterwards so that an empty summary counts as a failure.
        const size_t printed = summary.text().size() + summary.jsonText().size();
        summing = secondsSince(start);
        if (printed == 0) ok = false;
    }

    const double batch = median(batchTimes);
    const double ratio = median(ratios);
    // File sizes are printed in MB of 1,000,000 bytes, the memory figures below in MiB of
    // 1,048,576.
    std::printf("\n== batch: %d files of %.1f MB and %d of %.1f MB, %.1f MB in all, %d rounds\n",
                request.smallFiles, double(fs::file_size(request.smallSource)) / 1e6,
                request.largeFiles, double(request.largeBytes) / 1e6, double(totalBytes) / 1e6,
                request.rounds);
    std::printf("  %-44s %9.3f s   1.00\n", "convert IN OUT, a process per file",
                median(singleTimes));
    std::printf("  %-44s %9.3f s   %.2f x the files one by one   target <= %.1f: %s\n",
                "convert --to FOLDER, one process", batch, ratio, BatchTarget,
                ratio <= BatchTarget ? "met" : "MISSED");
    // If the largest file alone peaks at 30 MiB, the batch may reach 38 MiB.
    const double memoryLimit = double(largestAlone.peakResidentBytes) + BatchMemorySlack;
    const bool memoryMet = double(batchMemory.peakResidentBytes) <= memoryLimit;
    std::printf(
        "  %-44s %9.1f MiB  the largest file alone %.1f MiB; limit + %.0f MiB = %.1f MiB: %s\n",
        "convert --to, peak resident memory", double(batchMemory.peakResidentBytes) / MiB,
        double(largestAlone.peakResidentBytes) / MiB, BatchMemorySlack / MiB, memoryLimit / MiB,
        memoryMet ? "met" : "MISSED");
    std::printf("  %-44s %9.3f ms  %.3f %% of the batch\n", "the walk of the folder",
                median(walking) * 1e3, 100 * median(walking) / batch);
    std::printf("  %-44s %9.3f ms  %.3f %% of doctor over the files (%.0f ms)\n",
                "doctor's summary of them, text and JSON", summing * 1e3,
                100 * summing / examining, examining * 1e3);
    // Without check, a missed memory limit shows only in the printed line; a missed time target
    // shows only there in either case.
    if (check && !memoryMet) ok = false;
    std::error_code ignored;
    // Errors are ignored here, so a file that cannot be removed does not change the result.
    fs::remove_all(archive, ignored);
    fs::remove_all(batchOut, ignored);
    fs::remove_all(singleOut, ignored);
    fs::remove(request.folder / "largest.avi", ignored);
    return ok;
}

}  // namespace corvalin::bench
