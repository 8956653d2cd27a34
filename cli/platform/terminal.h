// Whether a standard stream is the terminal, and whether a pipe still holds
// what was written to it.
#pragma once

#include <cstdio>

namespace corvalin::platform {

bool isTerminal(std::FILE* stream);
// True while stream is a pipe that holds bytes its reader has not read yet;
// false for anything else, and where the system cannot tell (Windows).
bool outputPending(std::FILE* stream);

}  // namespace corvalin::platform
