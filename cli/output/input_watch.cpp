/*
 * Compares a file's state at construction with its state at each later check.
 */
#include "input_watch.h"

namespace corvalin {

// start_ reads path_, declared and so initialised first, because path is already moved from.
InputWatch::InputWatch(std::string path)
    : path_(std::move(path)), start_(platform::fileState(path_)) {}

std::optional<std::string> InputWatch::change(const std::string& consequence) const {
    const std::optional<platform::FileState> now = platform::fileState(path_);
    // Two empty states compare equal, so no state both times counts as unchanged.
    if (now == start_) return std::nullopt;
    return path_ + " changed while it was read (" +
           (start_ ? std::to_string(start_->size) + " bytes" : std::string("no file")) +
           " at the start, " + (now ? std::to_string(now->size) : std::string("no file")) +
           " now); " + consequence;
}

}  // namespace corvalin
