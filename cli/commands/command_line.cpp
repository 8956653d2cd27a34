// corvalin's command line, from the words after the program name to the exit
// status: the command chosen and run, and whatever it let escape.
#include <exception>
#include <new>

#include "cli/commands/arguments.h"
#include "cli/commands/command_list.h"
#include "cli/commands/help_text.h"
#include "cli/output/messages.h"

namespace corvalin {

namespace {

struct Command {
    const char* name;
    int (*run)(const Arguments& arguments);
};

// help is answered before any of these, from the help texts.
constexpr Command commands[] = {
    {"info", runInfo},     {"index", runIndex},     {"extract", runExtract}, {"check", runCheck},
    {"doctor", runDoctor}, {"convert", runConvert}, {"where", runWhere},     {"frame", runFrame},
    {"sheet", runSheet},   {"decode", runDecode},   {"version", runVersion},
};

}  // namespace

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
        for (const Command& command : commands)
            if (arguments->command == command.name) return command.run(*arguments);
        // parseArguments takes no word for a command that is not one above.
        return wrongUse("unknown command " + arguments->command, words);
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
