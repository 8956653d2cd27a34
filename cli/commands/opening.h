// The steps corvalin's commands share: loading the module, opening one file
// the editor's way, and reporting what went wrong with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/arguments.h"
#include "cli/commands/file_view.h"
#include "cli/host/plugin_host.h"
#include "cli/output/messages.h"

namespace corvalin {

// The module named by --plugin, or the default one beside the executable.
std::string modulePathOf(const Arguments& arguments);

// Loads the module named by --plugin, or the one beside the executable, and
// says why on standard error when it cannot.
bool loadPlugin(const Arguments& arguments, PluginHost& host);

// Why the file at path cannot be opened for reading, in the system's words
// ("No such file or directory"); nothing when it can be.
std::optional<std::string> whyUnreadable(const std::string& path);

// Refuses a folder, a file that cannot be read (with the system's reason), an
// empty file and a file whose signature does not match, or opens the file
// through the plug-in. On any failure view.error says what failed and no
// file comes back.
std::unique_ptr<HostedFile> openThroughPlugin(PluginHost& host, const std::string& path,
                                              FileView& view);

// Whether the report is taken from showInfo: always, except with --no-report
// and where it needs a display and the user did not ask for it.
bool takesReport(const Arguments& arguments);

// The file's error on standard error: the plug-in's messages as they are,
// our own after "corvalin: ".
void reportError(const FileView& view);

// Names each breach of the protocol on standard error and forgets them; true
// when there was one.
bool reportBreaches(PluginHost& host, const std::string& path);

// The file's error, then the breaches, on standard error; true when there
// was either.
bool reportProblems(const FileView& view, PluginHost& host, const std::string& path);

}  // namespace corvalin
