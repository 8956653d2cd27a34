// The fuzzer's cross checks of doctor's walk against the plug-in's index, on
// every file the fuzzer starts from: its own seeds, the hostile files, the
// sample and the corpus. Whole lists are compared, the video tags and the
// MP3 frames where they lie and the runs of silence where they stand, not
// their counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "analysis/tag_scan.h"
#include "crosscheck/cross_checks.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> seeds() {
    const fs::path source = CORVALIN_SOURCE_DIR;
    std::vector<fs::path> files;
    for (const fs::path& folder : {source / "fuzz" / "seeds", source / "tests" / "hostile" / "files",
                                   source / "samples", fs::path(CORVALIN_CORPUS_DIR)}) {
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".flv") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CrossChecks, DoctorAndThePlugInReadEverySeedAlike) {
    const std::vector<fs::path> files = seeds();
    ASSERT_GT(files.size(), 20u);
    size_t withMp3 = 0, inTime = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        FlvFileData record;
        if (open(record, path.wstring().c_str()) != OpenStatus::Opened) continue;
        withMp3 += !record.mp3Frames.empty();
        inTime += record.leadInFrames != 0 || !record.silence.empty();
        for (auto check : {tagsAgainstDoctor, mp3AgainstDoctor, syncAgainstDoctor})
            for (const std::string& failure : check(record, bytes.data(), bytes.size()))
                ADD_FAILURE() << failure;
    }
    // The checks have something to compare.
    EXPECT_GT(withMp3, 5u);
    EXPECT_GT(inTime, 1u);
}

}  // namespace
}  // namespace corvalin
