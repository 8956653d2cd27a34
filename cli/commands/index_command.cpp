// corvalin index: what the host reads from one file, as a listing or as one
// JSON object, printed as it is written.
#include "cli/commands/command_list.h"
#include "cli/commands/opening.h"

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

    StandardOutput out;
    if (arguments.json) {
        const ViewTexts texts(view);
        JsonWriter json(out);
        json.beginObject();
        writeJsonMembers(json, view, texts);
        json.endObject();
        out.append("\n");
    } else if (!view.error) {
        writeText(out, view);
    }
    out.flush();

    return reportProblems(view, host, path) ? ExitFailure : ExitSuccess;
}

}  // namespace corvalin
