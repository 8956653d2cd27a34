/*
 * Judges which plug-in modules each build of an editor folder would load and words the warnings
 * for what is out of place. The folder's programs first settle which builds are present, and each
 * module is then matched to them by the folder it lies in and by its bitness. Modules one folder
 * too deep are judged separately, since no build reads them. The result is returned as data and
 * nothing is printed here; its notes run parallel to the folder's modules, and its lists of loaded
 * modules run parallel to the sorted builds.
 */
#include "install_verdict.h"

#include <algorithm>

#include "cli/host/plugin_host.h"
#include "cli/platform/paths.h"

namespace corvalin {

namespace {

// The builds the programs found are of, each with its programs; a program of
// no known build is a warning.
std::vector<EditorBuild> buildsOf(const EditorFolder& folder, std::vector<std::string>& warnings) {
    // Programs are grouped by bitness in the order found: two 64-bit programs and one 32-bit
    // program give two builds, the first with two names. A bitness of 0 stands for a program whose
    // build could not be told, and it adds no build.
    std::vector<EditorBuild> builds;
    for (const FoundFile& program : folder.programs) {
        const int bits = bitsOf(program);
        if (bits == 0) {
            warnings.push_back("the build of " + program.shown +
                               " is unknown: " + whyNot(program, "program"));
            continue;
        }
        auto same = std::find_if(builds.begin(), builds.end(),
                                 [&](const EditorBuild& build) { return build.bits == bits; });
        // Insertion can move the vector's storage, so the iterator it returns replaces the old one
        // before the program is added.
        if (same == builds.end()) same = builds.insert(builds.end(), EditorBuild{bits, {}});
        same->programs.push_back(program.shown);
    }
    return builds;
}

}  // namespace

// The shared folder is read by both builds, so a module there meets each of them, though it can
// match only one.
bool EditorBuild::reads(const std::string& folder) const {
    return folder == SharedFolder || folder == buildFolder(bits);
}

std::string EditorBuild::name() const {
    const std::string build = "the " + std::to_string(bits) + "-bit editor";
    return programs.empty() ? build : build + " (" + joined(programs, " and ") + ")";
}

// The separator goes in only once the text has something in it, so three items a, b and c joined
// by " and " give "a and b and c", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& items, const std::string& between) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

InstallVerdict judgeInstall(const EditorFolder& folder) {
    InstallVerdict verdict;
    std::vector<std::string>& warnings = verdict.warnings;
    const std::vector<FoundFile>& modules = folder.modules;
    const std::vector<FoundFile>& deepModules = folder.deepModules;

    verdict.anyProgram = !folder.programs.empty();
    verdict.builds = buildsOf(folder, warnings);
    verdict.editorHere = !verdict.builds.empty();
    // With no known build to go by, both are assumed, each without programs, so that modules can
    // still be matched. editorHere keeps this case apart and holds back the advice that needs a
    // real editor.
    if (!verdict.editorHere) verdict.builds = {{32, {}}, {64, {}}};
    // Sorted before any use, because verdict.loaded follows this order and readers() hands out
    // pointers into the vector, which must not be reordered or resized afterwards.
    std::sort(verdict.builds.begin(), verdict.builds.end(),
              [](const EditorBuild& a, const EditorBuild& b) { return a.bits < b.bits; });
    const bool editorHere = verdict.editorHere;

    auto deepModuleOf = [&](int bits) {
        return std::any_of(deepModules.begin(), deepModules.end(),
                           [&](const FoundFile& module) { return bitsOf(module) == bits; });
    };
    auto readers = [&](const FoundFile& module) {
        std::vector<const EditorBuild*> found;
        for (const EditorBuild& build : verdict.builds)
            if (build.reads(module.folder)) found.push_back(&build);
        return found;
    };
    auto holdsModuleOf = [&](const std::string& pluginFolder, int bits) {
        return std::any_of(modules.begin(), modules.end(), [&](const FoundFile& module) {
            return module.folder == pluginFolder && bitsOf(module) == bits;
        });
    };

    // Each module gets an entry, an empty one when there is nothing to note, so that the indexes
    // match those of folder.modules.
    for (const FoundFile& module : modules) {
        std::string note;
        if (module.folder.empty())
            note = ", not in a plug-in folder: the editor does not load it";
        else if (readers(module).empty())
            note = ", in " + module.folder + ", which no editor here reads";
        verdict.moduleNotes.push_back(note);
    }

    // What is wrong with a build comes after what is wrong with a module,
    // which is often its cause.
    std::vector<std::string> buildWarnings;
    // A module counts as loaded by a build only if the build reads its folder and the bitness
    // agrees. A 64-bit module in the shared folder is thus loaded by the 64-bit build alone, and
    // the 32-bit one gets an empty list if it has no other.
    for (const EditorBuild& build : verdict.builds) {
        std::vector<std::string> loaded;
        for (const FoundFile& module : modules)
            if (build.reads(module.folder) && bitsOf(module) == build.bits)
                loaded.push_back(module.shown);
        verdict.anyLoaded = verdict.anyLoaded || !loaded.empty();
        if (loaded.size() > 1)
            buildWarnings.push_back(build.name() + " would load two drivers named \"" + DriverName +
                                    "\", from " + joined(loaded, " and ") + ": delete " +
                                    loaded.front());
        // A module of this build one folder too deep has a warning of its
        // own that says where it goes.
        if (loaded.empty() && editorHere && !deepModuleOf(build.bits))
            buildWarnings.push_back(build.name() + " would load no " + DefaultModuleName +
                                    ": copy the zip's " + buildFolder(build.bits) +
                                    " folder into " + folder.base);
        verdict.loaded.push_back(std::move(loaded));
    }

    for (const FoundFile& module : modules) {
        if (module.folder.empty()) {
            if (editorHere)
                warnings.push_back(std::string("the editor never loads ") + module.shown +
                                   " from its own folder, but corvalin beside it takes this "
                                   "copy instead of the installed one: delete it");
            continue;
        }
        // A module that no build here reads has its note already and gets no warning.
        const std::vector<const EditorBuild*> readBy = readers(module);
        if (readBy.empty()) continue;
        const int bits = bitsOf(module);
        if (bits == 0) {
            warnings.push_back("the editor cannot load " + module.shown + ": " +
                               whyNot(module, "module"));
            continue;
        }
        // For example, a 32-bit module in the shared folder with both builds present brings one
        // warning, from the 64-bit build. The advice is to move it into the 32-bit folder, or to
        // delete it if a 32-bit module is already there.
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
    // The order of the cases matters. An unknown bitness comes first, since it gives no home
    // folder to advise, and a module already in its home makes the deep one surplus.
    for (const FoundFile& module : deepModules) {
        const int bits = bitsOf(module);
        const std::string home = buildFolder(bits);
        // If the inner folder is itself the home folder and none exists beside the program, the
        // whole folder can be moved out. If one exists, only the module is moved into it.
        const bool homeThere = std::find(folder.pluginFolders.begin(), folder.pluginFolders.end(),
                                         home) != folder.pluginFolders.end();
        std::string fix;
        if (bits == 0)
            fix = "move it into " + buildFolder(32) + " or " + buildFolder(64) +
                  ", the folder of the build it is for";
        else if (holdsModuleOf(home, bits))
            fix = "delete it; the one in " + home + " is loaded";
        else if (module.inner == home && !homeThere)
            fix = "move the folder " + module.outer + platform::pathSeparator() + home +
                  " out of " + module.outer + ", into " + folder.base + ", next to " + module.outer;
        else
            fix = (module.outer == home ? "move it up into " : "move it into ") + home;
        warnings.push_back(std::string("the editor never loads ") + module.shown +
                           ": it looks for plug-ins in " + SharedFolder + ", " + buildFolder(32) +
                           " and " + buildFolder(64) +
                           " beside its program, and in no folder inside them: " + fix);
    }
    warnings.insert(warnings.end(), buildWarnings.begin(), buildWarnings.end());
    // Stands in for the warnings per build, which are given only when an editor was found. Deep
    // modules rule it out because each has already brought advice on where it goes.
    if (!verdict.anyLoaded && !editorHere && deepModules.empty())
        warnings.push_back(std::string("no ") + DefaultModuleName +
                           " here that either build would load: copy the zip's " + buildFolder(32) +
                           " and " + buildFolder(64) + " folders into the editor's folder");
    return verdict;
}

}  // namespace corvalin
