#include "editor_folder.h"

#include <cstdio>
#include <optional>

#include "cli/host/plugin_host.h"
#include "cli/platform/file_info.h"
#include "cli/platform/files.h"
#include "cli/platform/folders.h"
#include "cli/platform/names.h"
#include "cli/platform/paths.h"

namespace corvalin {

namespace {

// VirtualDub2 ships VirtualDub.exe and VirtualDub64.exe in one folder;
// VirtualDub 1.10 names its 64-bit program Veedub64.exe.
constexpr const char* EditorPrograms[] = {"VirtualDub.exe", "VirtualDub64.exe", "Veedub64.exe"};

// The entry of the folder at path that Windows takes for name, since its
// names ignore case: name itself where it is there, else the first entry
// that differs from it only in case. Nothing when there is none.
std::optional<std::string> entryFor(const std::string& path, const std::string& name) {
    if (platform::pathExists(platform::joinPath(path, name))) return name;
    std::vector<platform::FolderEntry> entries;
    std::string ignored;
    if (!platform::listFolder(path, entries, ignored)) return std::nullopt;
    const std::string folded = platform::caseFolded(name);
    std::optional<std::string> found;
    for (const platform::FolderEntry& entry : entries)
        if (platform::caseFolded(entry.name) == folded && (!found || entry.name < *found))
            found = entry.name;
    return found;
}

// The file name in the folders below base, each found as Windows finds it;
// folder is the editor's names of them, the shown path the names there.
std::optional<FoundFile> lookAt(const std::string& base, const std::vector<std::string>& folders,
                                const std::string& name) {
    const char separator = platform::pathSeparator();
    FoundFile found;
    std::string path = base;
    for (const std::string& folder : folders) {
        const std::optional<std::string> there = entryFor(path, folder);
        if (!there) return std::nullopt;
        found.folder += (found.folder.empty() ? "" : std::string(1, separator)) + folder;
        found.shown += *there + separator;
        path = platform::joinPath(path, *there);
    }
    const std::optional<std::string> there = entryFor(path, name);
    if (!there) return std::nullopt;
    found.shown += *there;
    found.path = base + separator + found.shown;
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

}  // namespace

std::string buildFolder(int bits) { return bits == 32 ? "plugins32" : "plugins64"; }

std::string kindText(const FoundFile& file) {
    return file.readable ? describeBinary(file.kind) : "a file that cannot be read";
}

int bitsOf(const FoundFile& file) { return file.readable ? windowsBits(file.kind) : 0; }

std::string whyNot(const FoundFile& file, const std::string& what) {
    if (!file.readable) return "it cannot be read";
    if (file.kind.format == BinaryFormat::Unknown)
        return "it is not a " + what + " we know (damaged, cut short or another kind of file)";
    return "it is " + describeBinary(file.kind) + ", not a 32- or 64-bit Windows " + what;
}

EditorFolder surveyEditorFolder(const std::string& base) {
    EditorFolder found;
    found.base = base;
    for (const char* name : EditorPrograms)
        if (std::optional<FoundFile> program = lookAt(base, {}, name))
            found.programs.push_back(*program);
    const std::string pluginFolders[] = {SharedFolder, buildFolder(32), buildFolder(64)};
    if (std::optional<FoundFile> module = lookAt(base, {}, DefaultModuleName))
        found.modules.push_back(*module);
    for (const std::string& folder : pluginFolders)
        if (std::optional<FoundFile> module = lookAt(base, {folder}, DefaultModuleName))
            found.modules.push_back(*module);
    // Copied one folder too deep: the zip's plugins32 and plugins64 put into
    // plugins, or into themselves, as "copy them into its plugins folder"
    // read plainly makes people do. Neither build looks there.
    for (const std::string& outer : pluginFolders) {
        for (const std::string& inner : pluginFolders) {
            std::optional<FoundFile> module = lookAt(base, {outer, inner}, DefaultModuleName);
            if (!module) continue;
            module->outer = outer;
            module->inner = inner;
            found.deepModules.push_back(*module);
        }
    }
    for (const std::string& folder : pluginFolders)
        if (entryFor(base, folder)) found.pluginFolders.push_back(folder);
    return found;
}

}  // namespace corvalin
