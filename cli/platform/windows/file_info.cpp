#include "cli/platform/file_info.h"

#include "cli/platform/windows/system.h"
#include "base/wide_text.h"

namespace corvalin::platform {

namespace {

// A handle for asking about a file, through links; folders too. No access
// right is needed, and nobody else's use of the file is hindered.
HANDLE openForQuestions(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    // Backup semantics open folders too; no access right is needed for the index.
    HANDLE file = CreateFileW(fromUtf8(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

bool pathExists(const std::string& path) {
    return GetFileAttributesW(fromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(fromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<FileState> fileState(const std::string& path) {
    HANDLE file = openForQuestions(fromUtf8(path));
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    const FILETIME& written = information.ftLastWriteTime;
    return FileState{uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow,
                     int64_t(uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime)};
}

std::string linkTarget(const std::string& path) {
    const std::wstring wide = fromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    // Opening follows the links; the system names the file it reached.
    HANDLE file = openForQuestions(wide);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, target.data(), DWORD(target.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= target.size()) {
        target.resize(length);
        length = GetFinalPathNameByHandleW(file, target.data(), DWORD(target.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(file);
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    // The name comes as \\?\C:\... or \\?\UNC\server\...; the usual form
    // where it is short enough for every call that takes it.
    if (length < MAX_PATH) {
        if (target.starts_with(L"\\\\?\\UNC\\"))
            target = L"\\\\" + target.substr(8);
        else if (target.starts_with(L"\\\\?\\") && target.size() > 5 && target[5] == L':')
            target = target.substr(4);
    }
    return toUtf8(target);
}

}  // namespace corvalin::platform
