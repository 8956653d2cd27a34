#include "folder_walk.h"

#include <algorithm>
#include <set>
#include <utility>

namespace corvalin {

namespace {

struct Pending {
    std::string path;
    std::string relative;  // "" for the folder named
};

// Walks one folder named on the command line, with a stack of its own rather
// than recursion, so that any depth of folders is walked.
void walkFolder(const std::string& top, const FolderLister& list, FoundFiles& found) {
    std::vector<FoundFile> files;
    std::set<std::pair<uint64_t, uint64_t>> entered;
    std::vector<Pending> pending{{top, ""}};
    std::vector<platform::FolderEntry> entries;
    while (!pending.empty()) {
        const Pending folder = std::move(pending.back());
        pending.pop_back();
        // A bind mount, or a link the system shows as a plain folder (Wine's
        // view of a Linux link), can lead back to a folder already walked.
        if (const std::optional<platform::FileIdentity> identity =
                platform::fileIdentity(folder.path)) {
            if (!entered.insert({identity->volume, identity->file}).second) continue;
        }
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
                    if (hasFlvName(entry.name)) files.push_back({path, std::move(relative), false});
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
    std::move(files.begin(), files.end(), std::back_inserter(found.files));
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

FoundFiles findFlvFiles(const std::vector<std::string>& paths, const FolderLister& list) {
    FoundFiles found;
    for (const std::string& path : paths) {
        if (platform::isFolder(path)) {
            found.anyFolder = true;
            walkFolder(path, list, found);
        } else {
            found.files.push_back({path, nameOf(path), true});
        }
    }
    return found;
}

}  // namespace corvalin
