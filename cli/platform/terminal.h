// Whether a standard stream is the terminal, how wide that is, and whether a
// pipe still holds what was written to it.
#pragma once

#include <cstdio>

namespace corvalin::platform {

bool isTerminal(std::FILE* stream);
// The columns of the terminal that stream is, or 0 when it is none or the
// system does not tell.
int terminalColumns(std::FILE* stream);
// True while stream is a pipe that holds bytes its reader has not read yet;
// false for anything else, and where the system cannot tell (Windows).
bool outputPending(std::FILE* stream);

}  // namespace corvalin::platform
