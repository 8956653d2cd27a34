#include "cli/platform/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalin::platform {

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

int terminalColumns(std::FILE* stream) {
    struct winsize size = {};
    return ::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

bool outputPending(std::FILE* stream) {
    struct stat status;
    int pending = 0;
    // On Linux FIONREAD answers for the writing end of a pipe too.
    return ::fstat(fileno(stream), &status) == 0 && S_ISFIFO(status.st_mode) &&
           ::ioctl(fileno(stream), FIONREAD, &pending) == 0 && pending > 0;
}

}  // namespace corvalin::platform
