// What corvalin tells the user: its own messages and the plug-in's on
// standard error, and everything else on standard output, each clearing the
// progress line first.
#pragma once

#include <string>
#include <string_view>

namespace corvalin {

// One line on standard error: "corvalin: " and the text.
void complain(const std::string& text);
// The same where memory may have run out: nothing is allocated on the way.
void complainWithoutAllocating(const char* text);
// What corvalin says when memory runs out, whatever it was doing.
constexpr const char* OutOfMemoryMessage = "not enough memory to go on; nothing more was written";
// A message from the plug-in, printed exactly as it gave it.
void passOn(const std::string& message);

void writeOut(std::string_view text);

}  // namespace corvalin
