// What lies in a folder where the editor may be installed, as corvalin where
// finds it: the editor's programs, the Corvalin.vdplugin files beside them
// and in the plug-in folders both builds read, and those one folder too deep,
// each with what its PE or ELF header says it is built for.
#pragma once

#include <string>
#include <vector>

#include "cli/commands/binary_kind.h"

namespace corvalin {

// The folder both builds read, and the name the driver registers, which the
// editor then shows twice.
constexpr const char* SharedFolder = "plugins";
constexpr const char* DriverName = "Tessaline";
constexpr const char* EditorProgramList = "VirtualDub.exe, VirtualDub64.exe or Veedub64.exe";

// The plug-in folder of one build: plugins32 or plugins64.
std::string buildFolder(int bits);

struct FoundFile {
    // The plug-in folder it lies in, by the editor's name of it (plugins32,
    // whatever case it has here), empty beside the editor.
    std::string folder;
    // In a folder inside a plug-in folder (plugins\plugins32), where the
    // editor never looks: the two folders.
    std::string outer;
    std::string inner;
    std::string shown;  // its path from the editor's folder, by the names there
    std::string path;   // its whole path
    bool readable = true;
    BinaryKind kind;
};

// "32-bit Windows (i386)", or that it cannot be read.
std::string kindText(const FoundFile& file);
// The build of the Windows editor the file is or loads; 0 for none.
int bitsOf(const FoundFile& file);
// Why a file that bitsOf gives 0 is no editor program or module; what is
// "program" or "module".
std::string whyNot(const FoundFile& file, const std::string& what);

struct EditorFolder {
    std::string base;
    std::vector<FoundFile> programs;         // of VirtualDub.exe, VirtualDub64.exe and Veedub64.exe
    std::vector<FoundFile> modules;          // beside them, in plugins, plugins32 and plugins64
    std::vector<FoundFile> deepModules;      // in a plug-in folder inside one of those
    std::vector<std::string> pluginFolders;  // which of the three are there
};

// Reads the headers of what it finds below base, a folder; loads nothing.
// Names are found as Windows finds them, in any case (Plugins32,
// VIRTUALDUB.EXE), also where the file system tells cases apart.
EditorFolder surveyEditorFolder(const std::string& base);

}  // namespace corvalin
