// File names as text: how corvalin's JSON carries a name that need not be
// UTF-8, and how a file system that ignores case compares names.
#pragma once

#include <string>

namespace corvalin::platform {

// The text as corvalin's JSON carries it. On Linux, where a file name is bytes
// and need not be UTF-8, each byte that is not part of a UTF-8 character is
// written as a backslash, 0 and its three octal digits (\0351 for 0xE9) and
// each backslash as two, so that printf '%b' of the string turns it back into
// the very bytes; the rest is as it is. On Windows, where names are UTF-16,
// the text as it is.
std::string jsonText(const std::string& text);

// The text with its letters in one case, as a file system that ignores case
// compares names: the system's upper-case mapping of every letter.
std::string caseFolded(const std::string& text);

}  // namespace corvalin::platform
