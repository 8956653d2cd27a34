#include "cli/platform/report_capture.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace corvalin::platform {

const char* reportLineBreak() { return "\n"; }

bool reportNeedsDisplay() { return false; }

// showInfo writes the text to standard output and flushes it; descriptor 1 is
// pointed at a temporary file for the length of the call.
std::optional<std::string> captureReport(const std::function<void()>& show) {
    std::fflush(stdout);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::tmpfile(), &std::fclose);
    if (!sink) return std::nullopt;
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(sink.get()), STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        return std::nullopt;
    }
    show();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string text;
    std::rewind(sink.get());
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink.get())) > 0;)
        text.append(chunk, got);
    return text;
}

}  // namespace corvalin::platform
