// The progress of a long job as one line on standard error, rewritten as the
// work goes on, within the terminal's width: percent done and MB/s, or for a
// job on files the bytes done of the total, MB/s, the file's number of the
// total for a job of many, and the current file's name. Shown only when standard error is a
// terminal and the job is large enough for the line to be worth reading. Any other line that goes
// out takes the progress line off the terminal first; one that goes to a standard output which is
// not the terminal, and may reach it through another program (corvalin ... | tee log), keeps it off
// until that program has had time to print it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvalin {

// Bytes as millions with one decimal, "12.3", as the line and the summaries
// that follow it show them.
std::string megabytes(uint64_t bytes);

class ProgressLine {
public:
    // label names the job ("converting"); below smallest bytes in all no line is shown.
    ProgressLine(std::string label, uint64_t total, uint64_t smallest = 1);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void advance(uint64_t bytes);
    // Moves the bytes done on to done, e.g. to the end of a file whose bytes
    // were counted by another measure; never back.
    void reach(uint64_t done);
    // The file being worked on: from now on the line names it, and its
    // number of count for a job of many (count 0: one file), and shows the
    // bytes done of the total.
    void setFile(size_t number, size_t count, const std::string& name);
    // Takes the line off the terminal; the next change draws it again.
    void clear();

    // Clears the line that is on the terminal, if any, so that a message can
    // be printed on a line of its own.
    static void clearShown();
    // Whether a line is being shown, now or at its next change.
    static bool anyShown();
    // A line went out on standard output, which is not the terminal, and
    // has been flushed: the progress line stays off while the pipe still
    // holds it, and for a moment after, so that a program that copies
    // standard output to the terminal prints it on a line of its own.
    static void outputWent();

private:
    using Clock = std::chrono::steady_clock;
    void draw(Clock::time_point now);

    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool shown_;
    bool drawn_ = false;
    size_t drawnWidth_ = 0;  // characters of the line last drawn
    int lastPercent_ = -1;
    std::string counter_;  // "file 3 of 12", for a job of many
    std::string name_;     // the file's name
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_ = start_;
};

}  // namespace corvalin
