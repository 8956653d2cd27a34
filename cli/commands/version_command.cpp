// corvalin --version: the program's own version, then what the module it loads
// says of itself in the plug-in information record that VDGetPluginInfo hands
// out, the same record the editor reads.
#include <cstdio>

#include "base/wide_text.h"
#include "cli/commands/command_list.h"
#include "cli/commands/opening.h"
#include "generated/version.h"

namespace corvalin {

namespace {

std::string textOf(const wchar_t* text) { return text ? toUtf8(text) : std::string("(none)"); }

// The host's version word holds major, minor and revision from the top byte
// down and a build number in the lowest byte, shown only when it is set.
std::string pluginVersionText(uint32_t version) {
    char text[48];
    const unsigned build = version & 0xFF;
    if (build != 0)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u (0x%08x)", version >> 24,
                      (version >> 16) & 0xFF, (version >> 8) & 0xFF, build, version);
    else
        std::snprintf(text, sizeof text, "%u.%u.%u (0x%08x)", version >> 24, (version >> 16) & 0xFF,
                      (version >> 8) & 0xFF, version);
    return text;
}

}  // namespace

int runVersion(const Arguments& arguments) {
    writeOut("corvalin " CORVALIN_VERSION_TEXT "\n");
    const std::string path = modulePathOf(arguments);
    PluginHost host;
    std::string error;
    if (!host.load(path, error)) {
        complain(error);
        return ExitFailure;
    }
    const PluginInfo& info = host.pluginInfo();
    // Names a newcomer meets in the editor and in not-an-FLV messages, and
    // could take for another plug-in's.
    const std::string namesSaid =
        "  (" + textOf(info.name) +
        " is the name this plug-in registers: the editor lists its driver under it, and "
        "corvalin's messages quote it; " +
        textOf(info.author) + " is the author it registers)\n";
    // The module's lines go out together, once all of them are made.
    writeOut("module: " + path + "\n" + "plug-in: " + textOf(info.name) + " " +
             pluginVersionText(info.version) + ", by " + textOf(info.author) + "\n" + namesSaid +
             "plug-in API version: uses " + std::to_string(info.apiVersionUsed) + ", requires " +
             std::to_string(info.apiVersionRequired) + "\n" +
             "input-driver API version: uses " + std::to_string(info.typeApiVersionUsed) +
             ", requires " + std::to_string(info.typeApiVersionRequired) + "\n");
    return ExitSuccess;
}

}  // namespace corvalin
