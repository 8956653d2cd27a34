// corvalin's command line, from the words after the program name to the exit
// status: the command chosen and run, and whatever it let escape.
#include <exception>
#include <new>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/help_text.h"

namespace corvalin {

int runCommandLine(const std::vector<std::string>& words) {
    try {
        std::string error;
        std::optional<Arguments> arguments = parseArguments(words, error);
        if (!arguments) return wrongUse(error, words);
        if (arguments->command == "help") {
            writeOut(helpText(arguments->files.empty() ? "" : arguments->files.front()));
            return ExitSuccess;
        }
        if (arguments->help) {
            writeOut(helpText(arguments->command));
            return ExitSuccess;
        }
        if (arguments->command == "info") return runInfo(*arguments);
        if (arguments->command == "index") return runIndex(*arguments);
        if (arguments->command == "extract") return runExtract(*arguments);
        if (arguments->command == "version") return runVersion(*arguments);
        if (arguments->command == "doctor") return runDoctor(*arguments);
        if (arguments->command == "convert") return runConvert(*arguments);
        if (arguments->command == "where") return runWhere(*arguments);
        if (arguments->command == "frame") return runFrame(*arguments);
        if (arguments->command == "sheet") return runSheet(*arguments);
        if (arguments->command == "decode") return runDecode(*arguments);
        return runCheck(*arguments);
    } catch (const std::bad_alloc&) {
        // Every output file goes to a temporary file, removed on the way
        // out, and nothing of a line is printed before all it says has been
        // gathered: nothing is left half-written. Said without allocating,
        // since nothing may be left to allocate.
        complainWithoutAllocating(OutOfMemoryMessage);
        return ExitFailure;
    } catch (const std::exception& failure) {
        complainWithoutAllocating(failure.what());
        return ExitFailure;
    }
}

}  // namespace corvalin
