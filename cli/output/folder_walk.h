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

// A name of a file already taken: a hard link, a link, the same file by
// another path.
struct NameTaken {
    std::string path;
    std::string first;  // the path the file was taken by
    size_t before;      // the number of files taken before it was met
    // "in/b.flv: the same file as in/a.flv, taken once"
    std::string text() const;
};

struct FoundFiles {
    // Each path named in turn; a folder's files sorted by the bytes of their
    // UTF-8 relative paths, which sorts them alike on every system.
    std::vector<FoundFile> files;
    std::vector<WalkNote> unreadable;  // folders that could not be read
    std::vector<std::string> linksNotFollowed;
    bool anyFolder = false;  // a folder was among the paths named
    // The names of files already taken, in the order they were met.
    std::vector<NameTaken> namesTaken;
    // Files in the folders whose names do not end in .flv but which are FLV
    // files, as isFlv tells: left out by their names.
    std::vector<std::string> flvNamedOtherwise;
};

// The summaries' lines of what the walk left out: "also named: 2 names of
// files already taken", and the FLV files left out by their names with the
// first few of them; each empty when there is none.
std::string namesTakenText(const FoundFiles& found);
std::string flvNamedOtherwiseText(const FoundFiles& found);

// A name ending in ".flv", in any case.
bool hasFlvName(std::string_view name);

using FolderLister =
    std::function<bool(const std::string&, std::vector<platform::FolderEntry>&, std::string&)>;
// Whether the file at a path is an FLV file by its first bytes.
using FlvTest = std::function<bool(const std::string&)>;

// A path that is a folder (or a link to one) is walked and its files with
// FLV names taken; any other path is taken as a file, whatever its name and
// whether or not it exists, so that opening it says what is wrong. A file
// reached again (a folder named twice, folders inside each other, a link or a
// hard link to a file taken before) is left out: it stays where it was first
// found, and a name of it met as a file is noted. list reads a folder; the
// tests give one of their own. isFlv, when given, looks at each file of the
// folders left out by its name.
FoundFiles findFlvFiles(const std::vector<std::string>& paths,
                        const FolderLister& list = platform::listFolder,
                        const FlvTest& isFlv = nullptr);

}  // namespace corvalin
