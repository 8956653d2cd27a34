/*
 * Answers questions about a path from its metadata, through stat, which follows links, except in
 * pathExists and linkTarget, which look at the link itself.
 */
#include "cli/platform/file_info.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "cli/platform/posix/system.h"

namespace corvalin::platform {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

bool pathExists(const std::string& path) {
    struct stat status;
    // A dangling link exists here, though fileIdentity and fileState return nothing for it.
    return ::lstat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<FileState> fileState(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // 5 s and 7 ns become 5000000007.
    return FileState{uint64_t(status.st_size),
                     int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::string linkTarget(const std::string& path) {
    namespace fs = std::filesystem;
    // As many links as the system follows in one path; a longer chain, or
    // a loop, is left as it is.
    constexpr int MostLinks = 40;
    fs::path target = path;
    for (int link = 0; link < MostLinks; ++link) {
        std::error_code error;
        // A missing name is no symlink either, so a dangling link yields its absent target.
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target.string();
        const fs::path next = fs::read_symlink(target, error);
        if (error) return path;
        // A relative link counts from the folder holding it: /a/b pointing to ../c gives /a/../c.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return path;
}

}  // namespace corvalin::platform
