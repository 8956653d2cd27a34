#include "progress_line.h"

#include <algorithm>
#include <cstdio>

#include "cli/platform/terminal.h"

namespace corvalin {

namespace {

// The line on the terminal now; one at a time.
ProgressLine* shownLine = nullptr;

// When a line last went to a standard output that is not the terminal, and
// whether the progress line waits for it.
std::chrono::steady_clock::time_point outputTime;
bool waitingForOutput = false;
// How long another program has to print what it read, beyond the time it
// takes to read it; a person sees no gap in a line drawn this much later.
constexpr std::chrono::milliseconds OutputGrace(100);

// A name shorter than this is left out of the line, rather than cut to a few
// letters.
constexpr size_t ShortestName = 8;

// The columns of a terminal that does not tell its width: most have 80. A
// line as wide as the terminal would wrap on some, and the next "\r" would
// then rewrite only its last part, so the last column stays free.
constexpr size_t DefaultColumns = 80;

size_t lineWidth() {
    const int columns = platform::terminalColumns(stderr);
    return (columns > 1 ? size_t(columns) : DefaultColumns) - 1;
}

// Characters, not bytes: a UTF-8 continuation byte starts none.
size_t widthOf(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// The end of the text that fits in width characters, after "...".
std::string lastCharacters(const std::string& text, size_t width) {
    if (widthOf(text) <= width) return text;
    size_t keep = width > 3 ? width - 3 : 0;
    size_t at = text.size();
    while (at > 0 && keep > 0) {
        --at;
        if ((uint8_t(text[at]) & 0xC0) != 0x80) --keep;
    }
    return "..." + text.substr(at);
}

}  // namespace

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
    return text;
}

ProgressLine::ProgressLine(std::string label, uint64_t total, uint64_t smallest)
    : label_(std::move(label)),
      total_(total),
      shown_(total > 0 && total >= smallest && platform::isTerminal(stderr)) {
    if (shown_) shownLine = this;
}

ProgressLine::~ProgressLine() {
    if (shown_ && drawn_) std::fputs("\n", stderr);
    if (shownLine == this) shownLine = nullptr;
}

void ProgressLine::advance(uint64_t bytes) {
    done_ += bytes;
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    const int percent = int(std::min<uint64_t>(done_ * 100 / total_, 100));
    // A new percent, or a fresh rate four times a second.
    if (percent == lastPercent_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
    lastPercent_ = percent;
    draw(now);
}

void ProgressLine::reach(uint64_t done) {
    if (done > done_) advance(done - done_);
}

void ProgressLine::setFile(size_t number, size_t count, const std::string& name) {
    counter_ = count ? "file " + std::to_string(number) + " of " + std::to_string(count) : "";
    name_ = name;
    if (!shown_) return;
    // Many small files go by faster than anyone reads their names.
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
    if (waitingForOutput) {
        if (now - outputTime < OutputGrace || platform::outputPending(stdout)) return;
        waitingForOutput = false;
    }
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done_) / 1e6 / seconds : 0;
    char figures[96];
    const int percent = int(std::min<uint64_t>(done_ * 100 / total_, 100));
    std::string line;
    if (counter_.empty() && name_.empty()) {
        std::snprintf(figures, sizeof figures, "%3d%%  %.1f MB/s ", percent, rate);
        line = label_ + ": " + figures;
    } else {
        std::snprintf(figures, sizeof figures, "%s of %s MB (%d%%), %.1f MB/s, ",
                      megabytes(done_).c_str(), megabytes(total_).c_str(), percent, rate);
        // The file's number is kept whole; the name gives up its start.
        line = label_ + ": " + figures + counter_;
        const std::string between = counter_.empty() ? "" : ": ";
        const size_t width = lineWidth();
        const size_t used = widthOf(line) + between.size();
        if (used + ShortestName <= width) line += between + lastCharacters(name_, width - used);
    }
    // Spaces over what is left of a longer line before.
    const size_t width = widthOf(line);
    if (width < drawnWidth_) line += std::string(drawnWidth_ - width, ' ');
    drawnWidth_ = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!shown_ || !drawn_) return;
    // Without allocating: a line is cleared before memory running out is said.
    static constexpr char spaces[] = "                                        ";
    std::fputc('\r', stderr);
    for (size_t left = drawnWidth_; left > 0;) {
        const size_t piece = std::min(left, sizeof spaces - 1);
        std::fwrite(spaces, 1, piece, stderr);
        left -= piece;
    }
    std::fputc('\r', stderr);
    std::fflush(stderr);
    drawn_ = false;
    drawnWidth_ = 0;
    lastPercent_ = -1;
}

void ProgressLine::clearShown() {
    if (shownLine) shownLine->clear();
}

bool ProgressLine::anyShown() { return shownLine != nullptr; }

void ProgressLine::outputWent() {
    outputTime = Clock::now();
    waitingForOutput = true;
}

}  // namespace corvalin
