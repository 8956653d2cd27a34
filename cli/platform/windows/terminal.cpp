/*
 * Asks the C runtime whether a stream is a terminal; pending output is always answered with false.
 */
#include "cli/platform/terminal.h"

#include <io.h>

namespace corvalin::platform {

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool outputPending(std::FILE*) { return false; }

}  // namespace corvalin::platform
