// The file report as the plug-in shows it: on standard output here, in a
// message box on Windows, and how corvalin takes its text.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvalin::platform {

// The line break of the file report as this platform shows it.
const char* reportLineBreak();

// True where showInfo needs a display (a message box): there the report is
// only taken when the user asks for it.
bool reportNeedsDisplay();

// Calls show, which is the input file's showInfo, and returns the report text
// it produced: what it wrote to standard output, or on Windows the text of the
// message box it showed (the box stays until the user closes it). Nothing when
// the text could not be taken.
std::optional<std::string> captureReport(const std::function<void()>& show);

}  // namespace corvalin::platform
