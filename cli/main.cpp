// corvalin, the command-line host: it loads the plug-in module by path through
// its export, as the editor does, and shows what the editor would see.
#include "cli/commands.h"
#include "cli/platform/program.h"

int main(int argc, char** argv) {
    corvalin::platform::prepareStandardStreams();
    return corvalin::runCommandLine(corvalin::platform::commandLine(argc, argv));
}
