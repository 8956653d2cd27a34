/*
 * Lists one folder, makes a folder along with its missing parents, and removes an empty one. A
 * listing is appended to the caller's vector in the order the system gives it, links being
 * followed only to learn what they lead to. Listing and making report a failure with the system's
 * text, removing by its result alone.
 */
#include "cli/platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/platform/file_info.h"
#include "cli/platform/posix/system.h"

namespace corvalin::platform {

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error) {
    DIR* folder = ::opendir(path.empty() ? "." : path.c_str());
    if (!folder) {
        error = errnoText(errno);
        return false;
    }
    const int descriptor = ::dirfd(folder);
    for (;;) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* found = ::readdir(folder);
        if (!found) break;
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = found->d_type;
        struct stat status;
        if (type == DT_UNKNOWN)  // some file systems leave the type to a stat
            type = ::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
                       ? DT_UNKNOWN
                   : S_ISDIR(status.st_mode) ? DT_DIR
                   : S_ISREG(status.st_mode) ? DT_REG
                   : S_ISLNK(status.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
        FolderEntry entry;
        entry.name = name;
        if (type == DT_REG) {
            entry.kind = EntryKind::File;
        } else if (type == DT_DIR) {
            entry.kind = EntryKind::Folder;
        } else if (type == DT_LNK) {
            // Flags of 0 follow the link. One that leads nowhere is listed as a file.
            const bool target = ::fstatat(descriptor, name.c_str(), &status, 0) == 0;
            entry.kind = !target                   ? EntryKind::File
                         : S_ISDIR(status.st_mode) ? EntryKind::FolderLink
                         : S_ISREG(status.st_mode) ? EntryKind::File
                                                   : EntryKind::Other;
        }
        entries.push_back(std::move(entry));
    }
    // Kept before closedir, which may set errno itself.
    const int ended = errno;
    ::closedir(folder);
    if (ended != 0) {
        error = errnoText(ended);
        return false;
    }
    return true;
}

// Parents come first: for a/b/c where only a exists, made receives a/b, then a/b/c. Folders made
// before a failure stay listed there.
bool makeFolders(const std::string& path, std::vector<std::string>& made, FolderFailure& failure) {
    if (path.empty() || isFolder(path)) return true;
    const size_t cut = path.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !makeFolders(path.substr(0, cut), made, failure))
        return false;
    if (::mkdir(path.c_str(), 0777) == 0) {
        made.push_back(path);
        return true;
    }
    // Another process may have made the folder since the check above.
    if (errno == EEXIST && isFolder(path)) return true;
    failure = {path, errnoText(errno)};
    return false;
}

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace corvalin::platform
