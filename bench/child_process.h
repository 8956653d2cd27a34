// A program the benchmark runs as a user would: found on PATH, with fixed
// arguments, its standard output read back and its errors thrown away.
#pragma once

#include <string>
#include <vector>

namespace corvalin::bench {

// True when it ran and exited with 0; output holds what it printed.
bool runProgram(const std::vector<std::string>& arguments, std::string& output);

}  // namespace corvalin::bench
