// corvalin's commands, each from its parsed command line to its exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/arguments.h"

namespace corvalin {

// The whole program but for its standard streams: the words after the
// program name in, the exit status out. Nothing escapes it.
int runCommandLine(const std::vector<std::string>& words);

int runInfo(const Arguments& arguments);
int runIndex(const Arguments& arguments);
int runExtract(const Arguments& arguments);
int runCheck(const Arguments& arguments);
int runDoctor(const Arguments& arguments);
int runConvert(const Arguments& arguments);
int runVersion(const Arguments& arguments);
int runWhere(const Arguments& arguments);
int runFrame(const Arguments& arguments);
int runSheet(const Arguments& arguments);
int runDecode(const Arguments& arguments);

}  // namespace corvalin
