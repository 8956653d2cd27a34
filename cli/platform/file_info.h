// What the system says of a path without opening it for reading: whether it
// is there and a folder, what tells its file apart from others, its size and
// time, and where a link leads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvalin::platform {

// What tells files apart whatever path reaches them: the device and inode,
// or on Windows the volume serial number and the file index.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Nothing when there is no such file (or it cannot be looked at).
std::optional<FileIdentity> fileIdentity(const std::string& path);
bool pathExists(const std::string& path);
bool isFolder(const std::string& path);

// What tells a file that was written to from the same file unchanged: its
// size, and the time it was last written in the system's own units
// (nanoseconds since 1970, or 100 ns since 1601 on Windows).
struct FileState {
    uint64_t size = 0;
    int64_t modified = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the file a path names, through links. Nothing when there is
// no such file (or it cannot be looked at).
std::optional<FileState> fileState(const std::string& path);

// Where a file written at path lands, as cp and shell redirection write it:
// where path is a symbolic link, the file it points at (through every link
// in turn, and whether or not that file exists yet); otherwise path itself.
// On Windows a link whose target is missing is not followed.
std::string linkTarget(const std::string& path);

}  // namespace corvalin::platform
