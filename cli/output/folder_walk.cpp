#include "folder_walk.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "cli/output/first_files.h"
#include "cli/platform/file_info.h"
#include "cli/platform/paths.h"

namespace corvalin {

namespace {

struct Pending {
    std::string path;
    std::string relative;  // "" for the folder named
};

using Identity = std::pair<uint64_t, uint64_t>;
using Identities = std::set<Identity>;

// Whether the file or folder at path was seen before, by what the system
// tells it by; noting it when it was not. A path that cannot be looked at is
// never seen before, so that opening it says what is wrong.
bool seenBefore(const std::string& path, Identities& seen) {
    const std::optional<platform::FileIdentity> identity = platform::fileIdentity(path);
    return identity && !seen.insert({identity->volume, identity->file}).second;
}

// Walks one folder named on the command line, with a stack of its own rather
// than recursion, so that any depth of folders is walked. entered holds the
// folders walked before, of every path named.
void walkFolder(const std::string& top, const FolderLister& list, const FlvTest& isFlv,
                Identities& entered, std::vector<FoundFile>& files, FoundFiles& found) {
    std::vector<Pending> pending{{top, ""}};
    std::vector<platform::FolderEntry> entries;
    while (!pending.empty()) {
        const Pending folder = std::move(pending.back());
        pending.pop_back();
        // A bind mount, or a link the system shows as a plain folder (Wine's
        // view of a Linux link), can lead back to a folder already walked;
        // so can a folder named twice, or one inside another named before.
        if (seenBefore(folder.path, entered)) continue;
        entries.clear();
        std::string error;
        if (!list(folder.path, entries, error)) {
            found.unreadable.push_back({folder.path, error});
            continue;
        }
        for (platform::FolderEntry& entry : entries) {
            const std::string path = platform::joinPath(folder.path, entry.name);
            std::string relative =
                folder.relative.empty() ? entry.name : folder.relative + "/" + entry.name;
            switch (entry.kind) {
                case platform::EntryKind::File:
                    if (hasFlvName(entry.name))
                        files.push_back({path, std::move(relative)});
                    else if (isFlv && isFlv(path))
                        found.flvNamedOtherwise.push_back(path);
                    break;
                case platform::EntryKind::Folder:
                    pending.push_back({path, std::move(relative)});
                    break;
                case platform::EntryKind::FolderLink:
                    found.linksNotFollowed.push_back(path);
                    break;
                case platform::EntryKind::Other:
                    break;
            }
        }
    }
    std::sort(files.begin(), files.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
}

// The last part of a path, after any separator.
std::string nameOf(const std::string& path) {
    const size_t cut = platform::lastSeparator(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool hasFlvName(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'f' && (end[2] | 0x20) == 'l' &&
           (end[3] | 0x20) == 'v';
}

std::string namesTakenText(const FoundFiles& found) {
    const size_t count = found.namesTaken.size();
    if (count == 0) return "";
    return "also named: " + std::to_string(count) +
           (count == 1 ? " name of a file already taken\n" : " names of files already taken\n");
}

std::string flvNamedOtherwiseText(const FoundFiles& found) {
    if (found.flvNamedOtherwise.empty()) return "";
    FirstFiles files;
    for (const std::string& path : found.flvNamedOtherwise) files.add(path);
    return "FLV files left out by their names (not ending in .flv; name one to take it): " +
           std::to_string(files.count()) + "\n" + files.text("  ");
}

std::string NameTaken::text() const {
    return path + (path == first ? ": named twice" : ": the same file as " + first) +
           ", taken once";
}

FoundFiles findFlvFiles(const std::vector<std::string>& paths, const FolderLister& list,
                        const FlvTest& isFlv) {
    FoundFiles found;
    Identities entered;
    // Each file once, where it is first found: a folder named twice, folders
    // inside each other, a file named beside its folder, links and hard
    // links all lead to files already taken. By identity, the path taken.
    std::map<Identity, std::string> taken;
    std::vector<FoundFile> files;
    for (const std::string& path : paths) {
        files.clear();
        if (platform::isFolder(path)) {
            found.anyFolder = true;
            walkFolder(path, list, isFlv, entered, files, found);
        } else {
            files.push_back({path, nameOf(path)});
        }
        for (FoundFile& file : files) {
            // A path that cannot be looked at is taken, so that opening it
            // says what is wrong.
            const std::optional<platform::FileIdentity> identity =
                platform::fileIdentity(file.path);
            if (identity) {
                const auto [place, fresh] =
                    taken.emplace(Identity{identity->volume, identity->file}, file.path);
                if (!fresh) {
                    found.namesTaken.push_back({file.path, place->second, found.files.size()});
                    continue;
                }
            }
            found.files.push_back(std::move(file));
        }
    }
    return found;
}

}  // namespace corvalin
