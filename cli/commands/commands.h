// corvalin's subcommands, and the steps they share: loading the module,
// opening one file the editor's way, and reporting what went wrong.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/file_view.h"
#include "cli/plugin_host.h"

namespace corvalin {

// The whole program but for its standard streams: the words after the
// program name in, the exit status out. Nothing escapes it.
int runCommandLine(const std::vector<std::string>& words);

int runInfo(const Arguments& arguments);
int runIndex(const Arguments& arguments);
int runExtract(const Arguments& arguments);
int runCheck(const Arguments& arguments);
int runDoctor(const Arguments& arguments);
int runConvert(const Arguments& arguments);
int runVersion(const Arguments& arguments);
int runWhere(const Arguments& arguments);
int runFrame(const Arguments& arguments);
int runSheet(const Arguments& arguments);
int runDecode(const Arguments& arguments);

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
// through the plug-in. On any failure view.error holds the text and no file
// comes back.
std::unique_ptr<HostedFile> openThroughPlugin(PluginHost& host, const std::string& path,
                                              FileView& view);

// Whether the report is taken from showInfo: always, except with --no-report
// and where it needs a display and the user did not ask for it.
bool takesReport(const Arguments& arguments);

// One line on standard error: "corvalin: " and the text.
void complain(const std::string& text);
// The same where memory may have run out: nothing is allocated on the way.
void complainWithoutAllocating(const char* text);
// What corvalin says when memory runs out, whatever it was doing.
constexpr const char* OutOfMemoryMessage = "not enough memory to go on; nothing more was written";
// A wrong command line: the text, then where to read on (usageHint of
// words); gives the exit status of a wrong command line.
int wrongUse(const std::string& text, const std::vector<std::string>& words);
// A message from the plug-in, printed exactly as it gave it.
void passOn(const std::string& message);

// The file's error on standard error: the plug-in's messages as they are,
// our own after "corvalin: ".
void reportError(const FileView& view);

// Names each breach of the protocol on standard error and forgets them; true
// when there was one.
bool reportBreaches(PluginHost& host, const std::string& path);

// The file's error, then the breaches, on standard error; true when there
// was either.
bool reportProblems(const FileView& view, PluginHost& host, const std::string& path);

void writeOut(std::string_view text);

}  // namespace corvalin
