// corvalin's command line: a subcommand, its files and its options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvalin {

// What corvalin exits with.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;  // a file, the module or the plug-in failed
constexpr int ExitUsage = 2;    // the command line is wrong

struct Arguments {
    std::string command;  // "info", "index", "extract", "check", "doctor", "convert", "frame",
                          // "sheet", "decode", "help", "version", "where" or empty
    std::vector<std::string> files;  // where: the editor's folder, when given
    std::string modulePath;  // empty: the module beside the executable
    bool help = false;
    bool version = false;  // --version: the versions of corvalin and of the module
    bool json = false;
    bool showReport = false;
    bool noReport = false;
    bool force = false;    // convert, extract: replace an existing output file
    bool summary = false;  // doctor: the summary of all files after the last
    bool decode = false;   // doctor: decode every picture and sound frame through the module
    std::optional<std::string> frameNumber;  // frame --number, as given
    std::optional<std::string> frameTime;    // frame --at, in seconds as given
    std::optional<std::string> output;       // frame and sheet: -o, the PNG file to write
    std::optional<std::string> toFolder;  // convert --to: the folder of a batch's AVI files
    std::optional<std::string> audioOut;
    std::optional<std::string> videoOut;
};

// Parses the arguments after the program name. On a mistake returns nothing
// and says what is wrong in error.
std::optional<Arguments> parseArguments(const std::vector<std::string>& words, std::string& error);

// Where to read on after a wrong command line: "Try 'corvalin help
// extract'." for the command among words, "Try 'corvalin help'." without one.
std::string usageHint(const std::vector<std::string>& words);

// A wrong command line: the text, then where to read on (usageHint of
// words); gives the exit status of a wrong command line.
int wrongUse(const std::string& text, const std::vector<std::string>& words);

}  // namespace corvalin
