// What the tests of corvalin as a program start from: the program built
// with them (CORVALIN_PROGRAM, which each of their targets names), the
// bundled sample, the corpus of real files, the checked-in texts of its
// output, and a run of the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.h"

namespace corvalin::test {

inline const std::string Program = CORVALIN_PROGRAM;
inline const std::filesystem::path Demo =
    std::filesystem::path(CORVALIN_SOURCE_DIR) / "samples" / "demo.flv";
inline const std::filesystem::path Corpus = CORVALIN_CORPUS_DIR;
// The checked-in texts of what corvalin prints (expected/README.md).
inline const std::filesystem::path ExpectedOutput =
    std::filesystem::path(CORVALIN_SOURCE_DIR) / "tests" / "cli" / "expected";

inline ProgramRun corvalin(const std::vector<std::string>& arguments) {
    return runProgram(Program, arguments);
}

}  // namespace corvalin::test
