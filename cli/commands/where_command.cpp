// corvalin where: which Corvalin.vdplugin files the editor in a folder would
// load, from which of its plug-in folders, and for which of its builds. Both
// builds read plugins, then each its own plugins32 or plugins64, and each
// reads a module's PE header before loading it and refuses one built for the
// other machine. So where reads the same headers, of the modules and of the
// editor's programs, and loads nothing: it finds the files
// (editor_folder.h), judges them (install_verdict.h) and writes the text.
#include <string>

#include "cli/commands/command_list.h"
#include "cli/commands/editor_folder.h"
#include "cli/commands/install_verdict.h"
#include "cli/commands/opening.h"
#include "cli/host/plugin_host.h"
#include "cli/platform/file_info.h"
#include "cli/platform/paths.h"
#include "cli/platform/program.h"

namespace corvalin {

namespace {

// A folder given as "C:\VirtualDub2\" or "vd2/" names the same folder without
// the separator, so that the paths built on it have one; a root ("/", "C:\")
// keeps it.
std::string withoutFinalSeparator(std::string folder) {
    while (folder.size() > 1) {
        const size_t last = platform::lastSeparator(folder);
        if (last != folder.size() - 1 || folder[last] == ':' || folder[last - 1] == ':') break;
        folder.pop_back();
    }
    return folder;
}

std::string whereText(const EditorFolder& folder, const InstallVerdict& verdict) {
    std::string out = "folder: " + folder.base + "\n";
    for (const FoundFile& program : folder.programs)
        out += "editor: " + program.shown + ", " + kindText(program) + "\n";
    if (!verdict.editorHere)
        out += verdict.anyProgram ? "editor: no build known, so both builds are shown\n"
                                  : std::string("editor: none here (no ") + EditorProgramList +
                                        "), so both builds are shown\n";

    if (folder.modules.empty())
        out += std::string("module: none (no ") + DefaultModuleName + " in " + SharedFolder + ", " +
               buildFolder(32) + " or " + buildFolder(64) + ")\n";
    for (size_t i = 0; i < folder.modules.size(); ++i)
        out += "module: " + folder.modules[i].shown + ", " + kindText(folder.modules[i]) +
               verdict.moduleNotes[i] + "\n";
    for (const FoundFile& module : folder.deepModules)
        out += "module: " + module.shown + ", " + kindText(module) +
               ", one folder too deep, where the editor does not look\n";

    for (size_t i = 0; i < verdict.builds.size(); ++i) {
        const std::vector<std::string>& loaded = verdict.loaded[i];
        out += verdict.builds[i].name() +
               " would load: " + (loaded.empty() ? "nothing" : joined(loaded, ", ")) + "\n";
    }
    for (const std::string& warning : verdict.warnings) out += "warning: " + warning + "\n";
    return out;
}

}  // namespace

int runWhere(const Arguments& arguments) {
    std::string base = arguments.files.empty() ? platform::executableFolder()
                                               : withoutFinalSeparator(arguments.files.front());
    if (!platform::pathExists(base)) {
        complain(base + " does not exist");
        return ExitFailure;
    }
    // The editor's program named, VirtualDub.exe: its folder is meant.
    if (!platform::isFolder(base)) {
        const size_t cut = platform::lastSeparator(base);
        base = cut == std::string::npos ? "."
               : cut == 0               ? base.substr(0, 1)
                                        : withoutFinalSeparator(base.substr(0, cut + 1));
    }
    const EditorFolder folder = surveyEditorFolder(base);
    const InstallVerdict verdict = judgeInstall(folder);
    writeOut(whereText(folder, verdict));
    return verdict.warnings.empty() && verdict.anyLoaded ? ExitSuccess : ExitFailure;
}

}  // namespace corvalin
