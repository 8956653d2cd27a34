/*
 * Wraps the POSIX file calls; a function with an error parameter fills it from errno only on
 * failure. A FileHandle is the plain descriptor, cast back to int for the system. A replacement
 * goes through createNewFile, writeFileAt, syncFile, closeFile and replaceFile, or ends in
 * abandonFile and removeFile.
 */
#include "cli/platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/platform/posix/system.h"

namespace corvalin::platform {

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

FileHandle createNewFile(const std::string& path, std::string& error) {
    // The mode the finished file has, as any new file: 0666 less the umask.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) error = errnoText(errno);
    return file < 0 ? InvalidFile : FileHandle(file);
}

bool writeFileAt(FileHandle file, uint64_t offset, const void* bytes, size_t count,
                 std::string& error) {
    const auto* next = static_cast<const uint8_t*>(bytes);
    // pwrite may store less than asked: if 60 of 100 bytes at offset 0 are taken, the next round
    // writes 40 at offset 60.
    while (count > 0) {
        const ssize_t written = ::pwrite(int(file), next, count, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so it is reported as a full disk instead of being
            // retried without end.
            error = errnoText(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        offset += uint64_t(written);
        count -= size_t(written);
    }
    return true;
}

bool syncFile(FileHandle file, std::string& error) {
    if (::fsync(int(file)) == 0) return true;
    error = errnoText(errno);
    return false;
}

bool closeFile(FileHandle file, std::string& error) {
    if (::close(int(file)) == 0) return true;
    error = errnoText(errno);
    return false;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
    // Both paths must lie on one file system, or rename fails.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errnoText(errno);
    return false;
}

void abandonFile(FileHandle file) { ::close(int(file)); }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace corvalin::platform
