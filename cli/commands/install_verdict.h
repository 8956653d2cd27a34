// corvalin where's judgement of an editor's folder: which builds of the
// editor are there, which Corvalin.vdplugin each would load, and what is
// wrong, each warning with what to do about it.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/editor_folder.h"

namespace corvalin {

// One build of the editor: from the programs found, or, with none there,
// each build in turn.
struct EditorBuild {
    int bits = 0;
    std::vector<std::string> programs;

    // Whether this build loads modules from the plug-in folder (SharedFolder,
    // plugins32 or plugins64; empty for the editor's own folder).
    bool reads(const std::string& folder) const;
    // "the 64-bit editor (VirtualDub64.exe)".
    std::string name() const;
};

struct InstallVerdict {
    bool anyProgram = false;  // an editor program is there, known or not
    bool editorHere = false;  // a program of a known build is there
    // By bits, each with the modules it would load (their shown paths).
    std::vector<EditorBuild> builds;
    std::vector<std::vector<std::string>> loaded;
    // For each module of the folder, what its line adds: that the editor
    // does not load it from its own folder, or that no build here reads its
    // folder; empty for neither.
    std::vector<std::string> moduleNotes;
    // In the order they are told: what is wrong with the programs, with the
    // modules, with those one folder too deep, with the builds, and last that
    // nothing here would be loaded.
    std::vector<std::string> warnings;
    bool anyLoaded = false;
};

InstallVerdict judgeInstall(const EditorFolder& folder);

// The items one after another with between between each two.
std::string joined(const std::vector<std::string>& items, const std::string& between);

}  // namespace corvalin
