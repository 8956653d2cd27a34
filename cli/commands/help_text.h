// What corvalin help prints: the overview and the full description of each
// command.
#pragma once

#include <string>

namespace corvalin {

// The help of one subcommand, or the overview when command is empty or unknown.
std::string helpText(const std::string& command);

}  // namespace corvalin
