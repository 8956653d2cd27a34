// corvalin, the command-line host: it loads the plug-in module by path through
// its export, as the editor does, and shows what the editor would see.
#include <new>
#include <string>
#include <vector>

#include "cli/commands/arguments.h"
#include "cli/commands/command_list.h"
#include "cli/output/messages.h"
#include "cli/platform/program.h"

int main(int argc, char** argv) {
    using namespace corvalin;
    platform::prepareStandardStreams();
    std::vector<std::string> words;
    try {
        words = platform::commandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        complainWithoutAllocating(OutOfMemoryMessage);
        return ExitFailure;
    }
    return runCommandLine(words);
}
