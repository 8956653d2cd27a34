// Ctrl-C and the requests to end the process: the files being written are
// removed before the process ends, and a job of many files can take the
// first one as a request to stop between two of them.
#pragma once

#include <string>

namespace corvalin::platform {

// The files written at once that an interrupt removes: a command that writes
// two outputs side by side has both in the set.
constexpr int MostRemovedOnInterrupt = 8;

// While a path is in the set, Ctrl-C and a request to end the process
// (SIGINT, SIGTERM, SIGHUP, and SIGPIPE from a closed standard stream; the
// console's control events on Windows) remove that file before the process
// ends as it would have; a signal that the process was started to ignore
// stays ignored. False, and nothing added, when the set is full or the path
// too long for it.
bool removeOnInterrupt(const std::string& path);
// Takes the path out of the set again.
void keepOnInterrupt(const std::string& path);

// For a job of many files that should end between two of them: from now on
// the first Ctrl-C or request to end (a Ctrl-C or Ctrl-Break event on
// Windows) is only recorded, for the job to see in interruptReceived(); a
// second one, and on Windows the closing of the console, ends the process
// at once as above, removing every file of the set.
void deferInterrupts();
// The signal recorded since deferInterrupts (on Windows 1 for a console
// event), or 0.
int interruptReceived();
// Ends the process the way the recorded interrupt would have ended it.
[[noreturn]] void endAsInterrupted();

}  // namespace corvalin::platform
