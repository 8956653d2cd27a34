// corvalin index: what the host reads from one file, as a listing or as one
// JSON object.
#include "cli/commands.h"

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
        writeOut(
            toJson(view).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
            "\n");
    else if (!view.error)
        writeOut(toText(view));

    int status = ExitSuccess;
    if (view.error) {
        reportError(view);
        status = ExitFailure;
    }
    if (reportBreaches(host, path)) status = ExitFailure;
    return status;
}

}  // namespace corvalin
