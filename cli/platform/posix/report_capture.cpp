#include "cli/platform/report_capture.h"

#include <unistd.h>

#include <cstdio>

namespace corvalin::platform {

const char* reportLineBreak() { return "\n"; }

bool reportNeedsDisplay() { return false; }

// showInfo writes the text to standard output and flushes it; descriptor 1 is
// pointed at a temporary file for the length of the call.
std::optional<std::string> captureReport(const std::function<void()>& show) {
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (!sink) return std::nullopt;
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        std::fclose(sink);
        return std::nullopt;
    }
    show();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string text;
    std::rewind(sink);
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink)) > 0;) text.append(chunk, got);
    std::fclose(sink);
    return text;
}

}  // namespace corvalin::platform
