#include "standard_output.h"

#include "cli/output/messages.h"

namespace corvalin {

// Within the capacity made at the start, so that an append never allocates;
// a text larger than a piece goes out as it is.
void StandardOutput::append(std::string_view text) {
    if (buffer_.size() + text.size() > buffer_.capacity()) flush();
    if (text.size() > buffer_.capacity()) {
        writeOut(text);
        return;
    }
    buffer_.append(text);
}

void StandardOutput::flush() {
    if (buffer_.empty()) return;
    writeOut(buffer_);
    buffer_.clear();
}

}  // namespace corvalin
