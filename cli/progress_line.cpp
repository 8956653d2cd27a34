/*
 * Counts the bytes of a job and redraws one line on standard error with the percent and the mean
 * rate since the start.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>

#include "cli/platform.h"

namespace corvalin {

ProgressLine::ProgressLine(std::string label, uint64_t total, uint64_t smallest)
    : label_(std::move(label)),
      total_(total),
      shown_(total > 0 && total >= smallest && platform::isTerminal(stderr)) {}

ProgressLine::~ProgressLine() {
    if (shown_ && drawn_) std::fputs("\n", stderr);
}

void ProgressLine::advance(uint64_t bytes) {
    done_ += bytes;
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    // total_ is not 0 here, since shown_ requires that. 150 of 200 bytes give 75, and bytes beyond
    // the total stay at 100.
    const int percent = int(std::min<uint64_t>(done_ * 100 / total_, 100));
    // A new percent, or a fresh rate four times a second.
    if (percent == lastPercent_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
    lastPercent_ = percent;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done_) / 1e6 / seconds : 0;
    // The carriage return without a newline makes each drawing overwrite the last; the destructor
    // ends the line.
    std::fprintf(stderr, "\r%s: %3d%%  %.1f MB/s ", label_.c_str(), percent, rate);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace corvalin
