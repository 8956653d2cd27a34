// The FLV files of an archive: the paths named on the command line, each
// folder among them walked through all its subfolders. Links to folders are
// not followed, and no folder is entered twice, so that no loop can trap the
// walk; a folder that cannot be read is noted and the walk goes on. Each file
// is taken once, by what the system tells files apart by, however many of the
// paths named lead to it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/platform/folders.h"

namespace corvalin {

struct FoundFile {
    std::string path;  // as named, or the folder named joined with the path below it
    // Below the folder it was found in, with "/" between the folders; for a
    // file named directly, its name.
    std::string relative;
};

struct WalkNote {
    std::string path;
    std::string reason;
};

struct FoundFiles {
    // Each path named in turn; a folder's files sorted by the bytes of their
    // UTF-8 relative paths, which sorts them alike on every system.
    std::vector<FoundFile> files;
    std::vector<WalkNote> unreadable;  // folders that could not be read
    std::vector<std::string> linksNotFollowed;
    bool anyFolder = false;  // a folder was among the paths named
};

// A name ending in ".flv", in any case.
bool hasFlvName(std::string_view name);

using FolderLister =
    std::function<bool(const std::string&, std::vector<platform::FolderEntry>&, std::string&)>;

// A path that is a folder (or a link to one) is walked and its files with
// FLV names taken; any other path is taken as a file, whatever its name and
// whether or not it exists, so that opening it says what is wrong. A file
// reached again (a folder named twice, folders inside each other, a link or a
// hard link to a file taken before) is left out: it stays where it was first
// found. list reads a folder; the tests give one of their own.
FoundFiles findFlvFiles(const std::vector<std::string>& paths,
                        const FolderLister& list = platform::listFolder);

}  // namespace corvalin
