// Folders: what one holds, and making and removing them.
#pragma once

#include <string>
#include <vector>

namespace corvalin::platform {

// What a folder holds, without "." and "..". A link to a file counts as the
// file (a dangling one too, so that opening it says what is wrong); a link
// to a folder, and on Windows a junction, is a FolderLink; devices, pipes
// and sockets are Other.
enum class EntryKind { File, Folder, FolderLink, Other };
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};
// False with error when the folder cannot be read.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error);

// A folder that could not be made, and the system's reason.
struct FolderFailure {
    std::string folder;
    std::string reason;  // "Permission denied"
};

// Makes the folder and the folders above it that are missing; each one made
// is appended to made, so that the caller can take them away again. False
// with the folder that could not be made in failure.
bool makeFolders(const std::string& path, std::vector<std::string>& made, FolderFailure& failure);
// Removes a folder when it is empty.
bool removeEmptyFolder(const std::string& path);

}  // namespace corvalin::platform
