// corvalin index: what the host reads from one file, as a listing or as one
// JSON object.
#include "cli/commands.h"
#include "cli/json_line.h"

namespace corvalin {

int runIndex(const Arguments& arguments) {
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    const std::string& path = arguments.files.front();
    FileView view;
    std::unique_ptr<HostedFile> file = openThroughPlugin(host, path, view);
    if (file) {
        describeStreams(*file, takesReport(arguments), host.log(), view);
        file->close(&host.log());
    }

    if (arguments.json)
        writeOut(jsonLine(toJson(view)));
    else if (!view.error)
        writeOut(toText(view));

    return reportProblems(view, host, path) ? ExitFailure : ExitSuccess;
}

}  // namespace corvalin
