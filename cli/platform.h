// Everything in corvalin that differs between Windows and the rest: the
// command line, the standard streams, file names, the terminal test and the
// way the report text is taken from showInfo. Inside the program every text
// and every path is UTF-8.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalin::platform {

// The arguments after the program name, as UTF-8. Windows hands us the wide
// command line, so that any file name survives.
std::vector<std::string> commandLine(int argc, char** argv);

// Binary standard streams on Windows, so that "\n" is written as "\n" and the
// output is byte for byte the same as on Linux.
void prepareStandardStreams();

// The line break of the file report as this platform shows it.
const char* reportLineBreak();

// The folder the running executable lies in, without a final separator.
std::string executableFolder();
// The character that separates folders in paths we build.
char pathSeparator();

// fopen by a UTF-8 name; mode as for fopen ("rb", "wb").
std::FILE* openFile(const std::string& path, const char* mode);

bool isTerminal(std::FILE* stream);

// True where showInfo needs a display (a message box): there the report is
// only taken when the user asks for it.
bool reportNeedsDisplay();

// Calls show, which is the input file's showInfo, and returns the report text
// it produced: what it wrote to standard output, or on Windows the text of the
// message box it showed (the box stays until the user closes it). Nothing when
// the text could not be taken.
std::optional<std::string> captureReport(const std::function<void()>& show);

}  // namespace corvalin::platform
