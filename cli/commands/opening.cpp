/*
 * Takes a path through a row of checks, each with its own message, before the plug-in is asked to
 * open it. openThroughPlugin stops at the first check that fails and leaves the reason in the
 * view, so a null result goes with a set view.error. Breaches of the protocol gather in the host's
 * log instead, and reportProblems tells both, the file's error first. The log is shared by the
 * files a host opens, so it is emptied once its breaches are told.
 */
#include "opening.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/platform/file_info.h"
#include "cli/platform/files.h"
#include "cli/platform/report_capture.h"

namespace corvalin {

std::string modulePathOf(const Arguments& arguments) {
    return arguments.modulePath.empty() ? PluginHost::defaultModulePath() : arguments.modulePath;
}

bool loadPlugin(const Arguments& arguments, PluginHost& host) {
    std::string error;
    if (host.load(modulePathOf(arguments), error)) return true;
    complain(error);
    return false;
}

std::optional<std::string> whyUnreadable(const std::string& path) {
    std::FILE* readable = platform::openFile(path, "rb");
    // errno is read before another call can change it.
    if (!readable) return std::string(std::strerror(errno));
    std::fclose(readable);
    return std::nullopt;
}

std::unique_ptr<HostedFile> openThroughPlugin(PluginHost& host, const std::string& path,
                                              FileView& view) {
    view.path = path;
    // A folder opens as a stream on some systems and reads as nothing.
    if (platform::isFolder(path)) {
        view.error = Failure::sentence(path, path + " is a folder");
        return nullptr;
    }
    // In the system's words, which the plug-in's "Unable to open file"
    // leaves out; the editor shows the plug-in's.
    if (std::optional<std::string> unreadable = whyUnreadable(path)) {
        view.error = Failure::about(path, *unreadable);
        return nullptr;
    }
    // When the state cannot be had, this check is passed over and the later steps judge the file.
    if (const std::optional<platform::FileState> state = platform::fileState(path);
        state && state->size == 0) {
        view.error = Failure::about(path, "the file is empty");
        return nullptr;
    }
    if (std::optional<std::string> refused = host.refusal(path)) {
        view.error = Failure::about(path, *refused);
        return nullptr;
    }
    std::string error;
    std::unique_ptr<HostedFile> file = host.open(path, error);
    // Asked before error is looked at, so a missing input file gets this message even when error
    // holds text.
    if (!file->exists()) {
        view.error = Failure::about(path, "the plug-in made no input file for it");
        file->close(&host.log());
        return nullptr;
    }
    if (!error.empty()) {
        view.error = Failure::fromPluginMessage(error, path);
        // Closed with the log, so that breaches noted while closing can still be reported.
        file->close(&host.log());
        return nullptr;
    }
    return file;
}

bool takesReport(const Arguments& arguments) {
    // --no-report wins even when showReport is set.
    if (arguments.noReport) return false;
    return !platform::reportNeedsDisplay() || arguments.showReport;
}

void reportError(const FileView& view) {
    if (view.error) tell(*view.error);
}

bool reportBreaches(PluginHost& host, const std::string& path) {
    const std::vector<std::string>& failures = host.log().failures();
    for (const std::string& failure : failures) complain(path + ": protocol: " + failure);
    const bool any = !failures.empty();
    host.log().clear();
    return any;
}

bool reportProblems(const FileView& view, PluginHost& host, const std::string& path) {
    reportError(view);
    // Called before the two results are joined: inside the || a set view.error would skip it and
    // leave this file's breaches for the next one.
    const bool breached = reportBreaches(host, path);
    return view.error || breached;
}

}  // namespace corvalin
