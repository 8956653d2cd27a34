// corvalin, the command-line host: it loads the plug-in module by path through
// its export, as the editor does, and shows what the editor would see.
#include <cstdio>
#include <exception>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/platform/program.h"

int main(int argc, char** argv) {
    using namespace corvalin;
    platform::prepareStandardStreams();
    try {
        std::string error;
        std::optional<Arguments> arguments =
            parseArguments(platform::commandLine(argc, argv), error);
        if (!arguments) {
            complain(error);
            std::fputs("Try 'corvalin --help'.\n", stderr);
            return ExitUsage;
        }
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
    } catch (const std::exception& failure) {
        complain(failure.what());
        return ExitFailure;
    }
}
