/*
 * Asks the C runtime and the console API about a standard stream.
 */
#include "cli/platform/terminal.h"

#include <io.h>

#include "cli/platform/windows/system.h"

namespace corvalin::platform {

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int terminalColumns(std::FILE* stream) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info;
    // A stream sent to a file or pipe has no screen buffer, so its width is 0.
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
    // Both edges are inclusive: a window from column 0 to 79 gives 80.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool outputPending(std::FILE*) { return false; }

}  // namespace corvalin::platform
