// Whether the input of convert or extract changed while it was read.
#pragma once

#include <optional>
#include <string>

#include "cli/platform/file_info.h"

namespace corvalin {

// The input of a command that writes a file, watched from the moment the
// command opens it until the output goes into place. The plug-in answers
// every read with the bytes its index promised and zero-fills what the file
// no longer holds, which is right for the editor; but an output made of
// those zeros must not pass for a copy of the file. A read that came back
// short shows in the file's size, which is then below what it was at the
// start; a file written over shows in its modification time.
class InputWatch {
public:
    // Notes the size and modification time of the file at path now.
    explicit InputWatch(std::string path);

    // Nothing while the file is as it was at the start; otherwise the message
    // that says so and then what came of it ("OUT was not written").
    std::optional<std::string> change(const std::string& consequence) const;

private:
    std::string path_;
    std::optional<platform::FileState> start_;
};

}  // namespace corvalin
