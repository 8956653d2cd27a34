// The progress of a long job as one line on standard error, rewritten as the
// work goes on: percent done and MB/s. Shown only when standard error is a
// terminal and the job is large enough for the line to be worth reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvalin {

class ProgressLine {
public:
    // label names the job ("converting"); below smallest bytes in all no line is shown.
    ProgressLine(std::string label, uint64_t total, uint64_t smallest = 1);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void advance(uint64_t bytes);

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool shown_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_ = start_;
};

}  // namespace corvalin
