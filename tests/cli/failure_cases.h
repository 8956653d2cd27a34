// A command that must fail and leave nothing behind: no file made, none
// removed, and the files it was given as they were.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // after the command
    std::string message;                 // a part of what it says on standard error
};

// Runs program with command and each case's arguments, and checks that it
// exits 1 with the case's message, that folder holds the names it held
// before, and that each of the files kept has the bytes it had.
inline void expectFailuresLeaveNothing(const std::string& program, const std::string& command,
                                       const std::vector<FailureCase>& cases,
                                       const TempFolder& folder,
                                       const std::vector<std::filesystem::path>& kept) {
    const std::set<std::string> before = folder.names();
    std::map<std::filesystem::path, Bytes> keptBytes;
    for (const std::filesystem::path& file : kept) keptBytes[file] = fileBytes(file);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{command};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(program, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.names(), before) << "nothing made, nothing removed";
        for (const auto& [file, bytes] : keptBytes)
            EXPECT_EQ(fileBytes(file), bytes) << file.string() << " was changed";
    }
}

}  // namespace corvalin::test
