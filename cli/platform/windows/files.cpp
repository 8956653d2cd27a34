/*
 * Opens, writes, flushes, closes, replaces and removes files through the Windows API, with UTF-8
 * paths turned into UTF-16. A FileHandle is the system's HANDLE under another type, and its owner
 * ends it with either closeFile, which reports a failure, or abandonFile, which does not.
 */
#include "cli/platform/files.h"

#include "cli/platform/windows/system.h"
#include "base/wide_text.h"

namespace corvalin::platform {

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(fromUtf8(path).c_str(), fromUtf8(mode).c_str());
}

FileHandle createNewFile(const std::string& path, std::string& error) {
    // CREATE_NEW fails when the name is taken, so an existing file is never overwritten. Delete
    // sharing lets the file be removed by name while this handle is still open.
    HANDLE file =
        CreateFileW(fromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastErrorText();
        return InvalidFile;
    }
    return reinterpret_cast<FileHandle>(file);
}

bool writeFileAt(FileHandle file, uint64_t offset, const void* bytes, size_t count,
                 std::string& error) {
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // The offset travels with each call in two halves of 32 bits, so the write does not depend
        // on the file's current position.
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        // WriteFile counts in 32 bits, so a piece is at most 1 GiB: 2.5 GiB goes out as 1, 1 and
        // 0.5 when each write is complete. A shorter write just moves the loop on by what was
        // written.
        const DWORD piece = count > (1u << 30) ? DWORD(1u << 30) : DWORD(count);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(file), next, piece, &written, &at) ||
            written == 0) {
            error = lastErrorText();
            return false;
        }
        next += written;
        offset += written;
        count -= written;
    }
    return true;
}

bool syncFile(FileHandle file, std::string& error) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(file))) return true;
    error = lastErrorText();
    return false;
}

bool closeFile(FileHandle file, std::string& error) {
    if (CloseHandle(reinterpret_cast<HANDLE>(file))) return true;
    error = lastErrorText();
    return false;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
    if (MoveFileExW(fromUtf8(from).c_str(), fromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    error = lastErrorText();
    return false;
}

void abandonFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

// The name is made UTF-16 in room kept for the longest path the system
// takes, so that removing a file allocates nothing.
bool removeFile(const std::string& path) {
    constexpr size_t LongestPath = 32768;
    static thread_local wchar_t wide[LongestPath];
    size_t length = 0;
    decodeUtf8(path, [&length](wchar_t c) {
        // Characters past the end are counted but not stored, so that a path that is too long is
        // refused below, not cut to the name of another file. The longest accepted has 32767
        // characters, which leaves room for the null.
        if (length < LongestPath) wide[length] = c;
        ++length;
    });
    if (length >= LongestPath) return false;
    wide[length] = L'\0';
    return DeleteFileW(wide) != 0;
}

}  // namespace corvalin::platform
