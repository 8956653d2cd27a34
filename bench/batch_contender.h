// corvalin convert --to over a folder of many small files and a few large
// ones, next to what a shell loop costs: the same files converted one by
// one, each by a corvalin process of its own. The batch must cost no more
// than that sum, keep the memory of the largest single file, and the walk of
// the folder and doctor's summary must be no visible share of the time.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvalin::bench {

struct BatchRequest {
    std::filesystem::path self;     // the benchmark, for the child's peak memory
    std::filesystem::path program;  // corvalin, with the module beside it
    std::filesystem::path folder;   // where the files are made and converted
    std::filesystem::path smallSource;  // copied for the small files
    std::filesystem::path largeSource;  // whose tags the large files repeat
    int smallFiles = 200;
    int largeFiles = 3;
    uint64_t largeBytes = 20'000'000;
    int rounds = 3;
};

// Prints the figures. False when an answer was wrong: a conversion failed,
// the batch wrote other bytes than the files one by one, or (with check)
// the batch took more memory than the largest single file allows.
bool compareBatchWithSingles(const BatchRequest& request, bool check);

}  // namespace corvalin::bench
