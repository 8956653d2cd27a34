// corvalin where: which Corvalin.vdplugin files the editor in a folder would
// load, from which of its plug-in folders, and for which of its builds. Both
// builds read plugins, then each its own plugins32 or plugins64, and each
// reads a module's PE header before loading it and refuses one built for the
// other machine. So where reads the same headers, of the modules and of the
// editor's programs, and loads nothing.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/binary_kind.h"
#include "cli/commands.h"
#include "cli/platform.h"

namespace corvalin {

namespace {

// VirtualDub2 ships VirtualDub.exe and VirtualDub64.exe in one folder;
// VirtualDub 1.10 names its 64-bit program Veedub64.exe.
constexpr const char* EditorPrograms[] = {"VirtualDub.exe", "VirtualDub64.exe", "Veedub64.exe"};
constexpr const char* EditorProgramList = "VirtualDub.exe, VirtualDub64.exe or Veedub64.exe";
// The folder both builds read, and the name the driver registers, which the
// editor then shows twice.
constexpr const char* SharedFolder = "plugins";
constexpr const char* DriverName = "Tessaline";

std::string buildFolder(int bits) { return bits == 32 ? "plugins32" : "plugins64"; }

struct FoundFile {
    std::string folder;  // the plug-in folder it lies in, empty beside the editor
    std::string shown;   // its path from the editor's folder
    std::string path;    // its whole path
    bool readable = true;
    BinaryKind kind;
};

std::string kindText(const FoundFile& file) {
    return file.readable ? describeBinary(file.kind) : "a file that cannot be read";
}

int bitsOf(const FoundFile& file) { return file.readable ? windowsBits(file.kind) : 0; }

// Why a file that bitsOf gives 0 is no editor program or module; what is
// "program" or "module".
std::string whyNot(const FoundFile& file, const std::string& what) {
    if (!file.readable) return "it cannot be read";
    if (file.kind.format == BinaryFormat::Unknown)
        return "it is not a " + what + " we know (damaged, cut short or another kind of file)";
    return "it is " + describeBinary(file.kind) + ", not a 32- or 64-bit Windows " + what;
}

std::optional<FoundFile> lookAt(const std::string& base, const std::string& folder,
                                const std::string& name) {
    const char separator = platform::pathSeparator();
    FoundFile found;
    found.folder = folder;
    found.shown = folder.empty() ? name : folder + separator + name;
    found.path = base + separator + found.shown;
    if (!platform::pathExists(found.path)) return std::nullopt;
    if (platform::isFolder(found.path)) return found;  // a folder: a kind we do not know
    std::FILE* file = platform::openFile(found.path, "rb");
    if (!file) {
        found.readable = false;
        return found;
    }
    std::vector<uint8_t> head(BinaryHeadBytes);
    const size_t got = std::fread(head.data(), 1, head.size(), file);
    found.readable = !std::ferror(file);
    std::fclose(file);
    if (found.readable) found.kind = identifyBinary(head.data(), got);
    return found;
}

// A folder given as "C:\VirtualDub2\" or "vd2/" names the same folder without
// the separator, so that the paths built on it have one.
std::string withoutFinalSeparator(std::string folder) {
    auto isSeparator = [](char c) { return c == '/' || c == platform::pathSeparator(); };
    while (folder.size() > 1 && isSeparator(folder.back()) && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

std::string joined(const std::vector<std::string>& items, const std::string& between) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

// One build of the editor: from the programs found, or, with none there,
// each build in turn.
struct EditorBuild {
    int bits = 0;
    std::vector<std::string> programs;

    bool reads(const std::string& folder) const {
        return folder == SharedFolder || folder == buildFolder(bits);
    }
    std::string name() const {
        const std::string build = "the " + std::to_string(bits) + "-bit editor";
        return programs.empty() ? build : build + " (" + joined(programs, " and ") + ")";
    }
};

}  // namespace

int runWhere(const Arguments& arguments) {
    const std::string base = arguments.files.empty()
                                 ? platform::executableFolder()
                                 : withoutFinalSeparator(arguments.files.front());
    if (!platform::isFolder(base)) {
        complain(base + " is not a folder");
        return ExitFailure;
    }
    std::string out = "folder: " + base + "\n";
    std::vector<std::string> warnings;

    std::vector<EditorBuild> builds;
    bool anyProgram = false;
    for (const char* name : EditorPrograms) {
        const std::optional<FoundFile> program = lookAt(base, "", name);
        if (!program) continue;
        anyProgram = true;
        out += "editor: " + program->shown + ", " + kindText(*program) + "\n";
        const int bits = bitsOf(*program);
        if (bits == 0) {
            warnings.push_back("the build of " + program->shown +
                               " is unknown: " + whyNot(*program, "program"));
            continue;
        }
        auto same = std::find_if(builds.begin(), builds.end(),
                                 [&](const EditorBuild& build) { return build.bits == bits; });
        if (same == builds.end()) same = builds.insert(builds.end(), EditorBuild{bits, {}});
        same->programs.push_back(program->shown);
    }
    const bool editorHere = !builds.empty();
    if (!editorHere) {
        out += anyProgram ? "editor: no build known, so both builds are shown\n"
                          : std::string("editor: none here (no ") + EditorProgramList +
                                "), so both builds are shown\n";
        builds = {{32, {}}, {64, {}}};
    }
    std::sort(builds.begin(), builds.end(),
              [](const EditorBuild& a, const EditorBuild& b) { return a.bits < b.bits; });

    std::vector<FoundFile> modules;
    for (const std::string& folder :
         {std::string(), std::string(SharedFolder), buildFolder(32), buildFolder(64)})
        if (std::optional<FoundFile> module = lookAt(base, folder, DefaultModuleName))
            modules.push_back(*module);
    auto readers = [&](const FoundFile& module) {
        std::vector<const EditorBuild*> found;
        for (const EditorBuild& build : builds)
            if (build.reads(module.folder)) found.push_back(&build);
        return found;
    };
    auto holdsModuleOf = [&](const std::string& folder, int bits) {
        return std::any_of(modules.begin(), modules.end(), [&](const FoundFile& module) {
            return module.folder == folder && bitsOf(module) == bits;
        });
    };

    if (modules.empty())
        out += std::string("module: none (no ") + DefaultModuleName + " in " + SharedFolder + ", " +
               buildFolder(32) + " or " + buildFolder(64) + ")\n";
    for (const FoundFile& module : modules) {
        std::string note;
        if (module.folder.empty())
            note = ", not in a plug-in folder: the editor does not load it";
        else if (readers(module).empty())
            note = ", in " + module.folder + ", which no editor here reads";
        out += "module: " + module.shown + ", " + kindText(module) + note + "\n";
    }

    // What is wrong with a build comes after what is wrong with a module,
    // which is often its cause.
    std::vector<std::string> buildWarnings;
    bool anyLoaded = false;
    for (const EditorBuild& build : builds) {
        std::vector<std::string> loaded;
        for (const FoundFile& module : modules)
            if (build.reads(module.folder) && bitsOf(module) == build.bits)
                loaded.push_back(module.shown);
        anyLoaded = anyLoaded || !loaded.empty();
        out += build.name() +
               " would load: " + (loaded.empty() ? "nothing" : joined(loaded, ", ")) + "\n";
        if (loaded.size() > 1)
            buildWarnings.push_back(build.name() + " would load two drivers named \"" + DriverName +
                                    "\", from " + joined(loaded, " and ") + ": delete " +
                                    loaded.front());
        if (loaded.empty() && editorHere)
            buildWarnings.push_back(build.name() + " would load no " + DefaultModuleName +
                                    ": copy the zip's " + buildFolder(build.bits) +
                                    " folder into " + base);
    }

    for (const FoundFile& module : modules) {
        if (module.folder.empty()) {
            if (editorHere)
                warnings.push_back(std::string("the editor never loads ") + module.shown +
                                   " from its own folder, but corvalin beside it takes this "
                                   "copy instead of the installed one: delete it");
            continue;
        }
        const std::vector<const EditorBuild*> readBy = readers(module);
        if (readBy.empty()) continue;
        const int bits = bitsOf(module);
        if (bits == 0) {
            warnings.push_back("the editor cannot load " + module.shown + ": " +
                               whyNot(module, "module"));
            continue;
        }
        const std::string home = buildFolder(bits);
        for (const EditorBuild* build : readBy) {
            if (build->bits == bits) continue;
            // The editor's own words, which it shows at every start.
            const std::string refusal = "Cannot load plugin module \"" + module.path +
                                        "\": this is " + std::to_string(bits) + "-bit plugin";
            warnings.push_back(
                build->name() + " would refuse " + module.shown + ", a " + std::to_string(bits) +
                "-bit module, at every start (" + refusal +
                "): " + (holdsModuleOf(home, bits) ? "delete it" : "move it into " + home));
        }
    }
    warnings.insert(warnings.end(), buildWarnings.begin(), buildWarnings.end());
    if (!anyLoaded && !editorHere)
        warnings.push_back(std::string("no ") + DefaultModuleName +
                           " here that either build would load: copy the zip's " + buildFolder(32) +
                           " and " + buildFolder(64) + " folders into the editor's folder");

    for (const std::string& warning : warnings) out += "warning: " + warning + "\n";
    writeOut(out);
    return warnings.empty() && anyLoaded ? ExitSuccess : ExitFailure;
}

}  // namespace corvalin
