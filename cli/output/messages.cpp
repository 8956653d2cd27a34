#include "messages.h"

#include <cstdio>

#include "cli/output/progress_line.h"
#include "cli/platform/terminal.h"

namespace corvalin {

void complain(const std::string& text) { complainWithoutAllocating(text.c_str()); }

void complainWithoutAllocating(const char* text) {
    ProgressLine::clearShown();
    std::fflush(stdout);
    std::fprintf(stderr, "corvalin: %s\n", text);
}

void passOn(const std::string& message) {
    ProgressLine::clearShown();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
}

void writeOut(std::string_view text) {
    ProgressLine::clearShown();
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Elsewhere than on the terminal, the line may still come to it through
    // another program, after the progress line is drawn again.
    if (ProgressLine::anyShown() && !platform::isTerminal(stdout)) {
        std::fflush(stdout);
        ProgressLine::outputWent();
    }
}

}  // namespace corvalin
