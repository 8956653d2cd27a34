// The running program and the others on the system: the command line, the
// standard streams, where the executable lies, and process numbers.
#pragma once

#include <string>
#include <vector>

namespace corvalin::platform {

// The arguments after the program name, as UTF-8. Windows hands us the wide
// command line, so that any file name survives.
std::vector<std::string> commandLine(int argc, char** argv);

// Binary standard streams on Windows, so that "\n" is written as "\n" and the
// output is byte for byte the same as on Linux.
void prepareStandardStreams();

// The folder the running executable lies in, without a final separator.
std::string executableFolder();

unsigned long processId();
// False when no process of that number is running: it ended, or never was.
// A process that belongs to another user, or that cannot be asked, runs.
bool processRunning(unsigned long id);

}  // namespace corvalin::platform
