// What a command prints that grows with the file: it goes to standard output
// in pieces of about 64 KiB from a buffer made once, so that printing it
// allocates nothing. A command gathers everything else before its first
// byte; memory that runs out stops it there, never in the middle of a line.
#pragma once

#include <string>
#include <string_view>

namespace corvalin {

class StandardOutput {
public:
    static constexpr size_t PieceBytes = 64 * 1024;

    StandardOutput() { buffer_.reserve(PieceBytes); }

    void append(std::string_view text);
    // Sends what has gathered. Nothing is sent on destruction: a command
    // that stops early prints no part of what it had not finished.
    void flush();

private:
    std::string buffer_;
};

}  // namespace corvalin
