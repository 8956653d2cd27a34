/*
 * Lists one folder, makes a folder along with its missing parents, and removes an empty one,
 * through the Windows API. Listing turns a path into a search pattern and each result into an
 * entry with a UTF-8 name and a kind. Making calls itself for the parent before it makes the
 * folder.
 */
#include "cli/platform/folders.h"

#include "cli/platform/file_info.h"
#include "cli/platform/windows/system.h"
#include "base/wide_text.h"

namespace corvalin::platform {

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error) {
    std::wstring pattern = fromUtf8(path);
    // C:\a becomes C:\a\*, while an empty path becomes * and lists the current folder. After a
    // bare C: no separator is added, since C:* means the current folder of that drive and C:\* its
    // root.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
        pattern.back() != L':')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has not even "." in it.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        error = lastErrorText();
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.name = toUtf8(name);
        const DWORD attributes = found.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            entry.kind = EntryKind::File;
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // Symbolic links, junctions and mounted volumes are name
            // surrogates; other reparse points (cloud files, deduplicated
            // folders) are folders of their own. Wine gives no tag at all for
            // the links it shows, and no real tag is 0.
            const DWORD tag = found.dwReserved0;
            // The bit tested marks a name surrogate. A link to a folder is told apart from a real
            // folder so that callers can choose whether to enter it.
            entry.kind = tag == 0 || (tag & 0x20000000) ? EntryKind::FolderLink : EntryKind::Folder;
        } else {
            entry.kind = EntryKind::Folder;
        }
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may change the last error. The loop also ends on a failure, and
    // entries found until then stay in the vector.
    const DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        error = std::system_category().message(int(ended));
        return false;
    }
    return true;
}

bool makeFolders(const std::string& path, std::vector<std::string>& made, FolderFailure& failure) {
    if (path.empty() || isFolder(path)) return true;
    const size_t cut = path.find_last_of("\\/");
    // The climb stops below a drive: for C:\a\b the parent C:\a is made first, but for C:\a the
    // character before the cut is a colon, and C: is not asked for.
    if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':' &&
        !makeFolders(path.substr(0, cut), made, failure))
        return false;
    if (CreateDirectoryW(fromUtf8(path).c_str(), nullptr)) {
        made.push_back(path);
        return true;
    }
    // Another process may have made the folder since the first check. A file of that name still
    // counts as a failure.
    if (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path)) return true;
    failure = {path, lastErrorText()};
    return false;
}

bool removeEmptyFolder(const std::string& path) {
    return RemoveDirectoryW(fromUtf8(path).c_str()) != 0;
}

}  // namespace corvalin::platform
