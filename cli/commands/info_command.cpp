// corvalin info: the file information report of each file, as showInfo
// builds it, with this platform's line breaks.
#include <cstdio>

#include "cli/commands/command_list.h"
#include "cli/commands/opening.h"
#include "cli/platform/report_capture.h"

namespace corvalin {

namespace {

// Only a carriage return directly followed by a line feed is replaced; either one alone is copied
// as it is. With "\n" as the break, "a\r\nb" becomes "a\nb". The check on i + 1 keeps a carriage
// return at the very end from being compared past the text.
std::string withLineBreaks(const std::string& report, const std::string& lineBreak) {
    std::string out;
    out.reserve(report.size());
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n') {
            out += lineBreak;
            ++i;
        } else {
            out += report[i];
        }
    }
    return out;
}

}  // namespace

int runInfo(const Arguments& arguments) {
    // Tested before the host is made, so a refused run loads no plug-in.
    if (!takesReport(arguments)) {
        complain(
            "on this system the plug-in shows the report in a message box; "
            "add --show-report to show it (it needs a display)");
        return ExitUsage;
    }
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    const std::string lineBreak = platform::reportLineBreak();
    const bool headed = arguments.files.size() > 1;
    int status = ExitSuccess;
    for (size_t i = 0; i < arguments.files.size(); ++i) {
        const std::string& path = arguments.files[i];
        // The file's heading and its report go out together, once both are
        // made.
        std::string block =
            headed ? (i ? lineBreak : std::string()) + "==> " + path + " <==" + lineBreak : "";

        FileView view;
        std::unique_ptr<HostedFile> file = openThroughPlugin(host, path, view);
        if (file) {
            // An empty optional means the capture failed, which becomes this file's error and is
            // reported below. The file is closed on either outcome.
            std::optional<std::string> report =
                platform::captureReport([&file] { file->file().showInfo(nullptr); });
            if (report)
                block += withLineBreaks(*report, lineBreak) + lineBreak;
            else
                view.error = Failure::about(path, "the report could not be taken from the plug-in");
            file->close(&host.log());
        }
        // Written even when the file did not open, so with several files the heading still
        // precedes its problems. One failure sets the exit status, and the loop goes on.
        writeOut(block);
        if (reportProblems(view, host, path)) status = ExitFailure;
    }
    return status;
}

}  // namespace corvalin
