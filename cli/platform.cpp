#include "platform.h"

#include "host/wide_text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#endif

#include <atomic>
#include <system_error>

namespace corvalin::platform {

#if defined(_WIN32)

std::vector<std::string> commandLine(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void prepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

const char* reportLineBreak() { return "\r\n"; }

std::string executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return ".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string(".") : toUtf8(path.substr(0, cut));
}

char pathSeparator() { return '\\'; }

size_t lastSeparator(const std::string& path) { return path.find_last_of("\\/:"); }

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(fromUtf8(path).c_str(), fromUtf8(mode).c_str());
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool reportNeedsDisplay() { return true; }

namespace {

// The message box is a dialog whose text is the static control 0xFFFF. A
// hook on this thread reads it when the box becomes active; the box itself is
// left to the user.
HHOOK activationHook = nullptr;
std::optional<std::wstring>* boxText = nullptr;

LRESULT CALLBACK onWindowEvent(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && boxText && !boxText->has_value()) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        HWND textControl = GetDlgItem(window, 0xFFFF);
        if (std::wstring(className) == L"#32770" && textControl) {
            std::wstring text(size_t(GetWindowTextLengthW(textControl)) + 1, L'\0');
            text.resize(size_t(GetWindowTextW(textControl, text.data(), int(text.size()))));
            *boxText = text;
        }
    }
    return CallNextHookEx(activationHook, code, wParam, lParam);
}

}  // namespace

std::optional<std::string> captureReport(const std::function<void()>& show) {
    std::optional<std::wstring> text;
    boxText = &text;
    activationHook = SetWindowsHookExW(WH_CBT, onWindowEvent, nullptr, GetCurrentThreadId());
    show();
    if (activationHook) UnhookWindowsHookEx(activationHook);
    activationHook = nullptr;
    boxText = nullptr;
    if (!text) return std::nullopt;
    return toUtf8(*text);
}

namespace {

std::string lastErrorText() { return std::system_category().message(int(GetLastError())); }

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

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error) {
    std::wstring pattern = fromUtf8(path);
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
            entry.kind = tag == 0 || (tag & 0x20000000) ? EntryKind::FolderLink : EntryKind::Folder;
        } else {
            entry.kind = EntryKind::Folder;
        }
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    const DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        error = std::system_category().message(int(ended));
        return false;
    }
    return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + '\\' + name;
}

bool makeFolders(const std::string& path, std::vector<std::string>& made, std::string& error) {
    if (path.empty() || isFolder(path)) return true;
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':' &&
        !makeFolders(path.substr(0, cut), made, error))
        return false;
    if (CreateDirectoryW(fromUtf8(path).c_str(), nullptr)) {
        made.push_back(path);
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path)) return true;
    error = "cannot make the folder " + path + ": " + lastErrorText();
    return false;
}

bool removeEmptyFolder(const std::string& path) {
    return RemoveDirectoryW(fromUtf8(path).c_str()) != 0;
}

std::string caseFolded(const std::string& text) {
    const std::wstring wide = fromUtf8(text);
    if (wide.empty()) return text;
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                     int(wide.size()), nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return text;
    std::wstring upper(size_t(length), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), int(wide.size()),
                  upper.data(), length, nullptr, nullptr, 0);
    return toUtf8(upper);
}

namespace {

// A handle for asking about a file, through links; folders too. No access
// right is needed, and nobody else's use of the file is hindered.
HANDLE openForQuestions(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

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

FileHandle createNewFile(const std::string& path, std::string& error) {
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
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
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

bool removeFile(const std::string& path) { return DeleteFileW(fromUtf8(path).c_str()) != 0; }

unsigned long processId() { return GetCurrentProcessId(); }

namespace {

// The handler runs on a thread of its own while the main thread goes on.
// The file is open with delete sharing, so it goes when the process ends.
wchar_t interruptPath[32768] = {};
volatile LONG interruptPathSet = 0;
volatile LONG deferring = 0;
volatile LONG received = 0;

BOOL WINAPI onConsoleEvent(DWORD event) {
    // A job that ends between files takes the first Ctrl-C or Ctrl-Break as
    // a request; the closing of the console ends the process whatever it does.
    if (InterlockedCompareExchange(&deferring, 0, 0) &&
        (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) &&
        InterlockedCompareExchange(&received, 1, 0) == 0)
        return TRUE;
    if (InterlockedCompareExchange(&interruptPathSet, 0, 0)) DeleteFileW(interruptPath);
    return FALSE;  // on to the default handler, which ends the process
}

bool installed = false;

}  // namespace

void deferInterrupts() {
    InterlockedExchange(&deferring, 1);
    if (!installed) installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

int interruptReceived() { return int(InterlockedCompareExchange(&received, 0, 0)); }

void endAsInterrupted() {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void removeOnInterrupt(const std::string& path) {
    // Full barriers: the handler's thread must never see the flag set over a
    // path that is half copied.
    InterlockedExchange(&interruptPathSet, 0);
    if (path.empty()) return;
    const std::wstring wide = fromUtf8(path);
    if (wide.size() >= sizeof interruptPath / sizeof interruptPath[0]) return;
    wide.copy(interruptPath, wide.size());
    interruptPath[wide.size()] = 0;
    InterlockedExchange(&interruptPathSet, 1);
    if (!installed) installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

#else

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareStandardStreams() {}

const char* reportLineBreak() { return "\n"; }

std::string executableFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.has_parent_path()) return ".";
    return self.parent_path().string();
}

char pathSeparator() { return '/'; }

size_t lastSeparator(const std::string& path) { return path.find_last_of('/'); }

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool reportNeedsDisplay() { return false; }

// showInfo writes the text to standard output and flushes it; descriptor 1 is
// pointed at a temporary file for the length of the call.
std::optional<std::string> captureReport(const std::function<void()>& show) {
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (!sink) return std::nullopt;
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        std::fclose(sink);
        return std::nullopt;
    }
    show();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string text;
    std::rewind(sink);
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink)) > 0;) text.append(chunk, got);
    std::fclose(sink);
    return text;
}

namespace {

std::string errnoText(int number) { return std::system_category().message(number); }

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

bool pathExists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error) {
    DIR* folder = ::opendir(path.empty() ? "." : path.c_str());
    if (!folder) {
        error = errnoText(errno);
        return false;
    }
    const int descriptor = ::dirfd(folder);
    for (;;) {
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
            const bool target = ::fstatat(descriptor, name.c_str(), &status, 0) == 0;
            entry.kind = !target                   ? EntryKind::File
                         : S_ISDIR(status.st_mode) ? EntryKind::FolderLink
                         : S_ISREG(status.st_mode) ? EntryKind::File
                                                   : EntryKind::Other;
        }
        entries.push_back(std::move(entry));
    }
    const int ended = errno;
    ::closedir(folder);
    if (ended != 0) {
        error = errnoText(ended);
        return false;
    }
    return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

bool makeFolders(const std::string& path, std::vector<std::string>& made, std::string& error) {
    if (path.empty() || isFolder(path)) return true;
    const size_t cut = path.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !makeFolders(path.substr(0, cut), made, error))
        return false;
    if (::mkdir(path.c_str(), 0777) == 0) {
        made.push_back(path);
        return true;
    }
    if (errno == EEXIST && isFolder(path)) return true;
    error = "cannot make the folder " + path + ": " + errnoText(errno);
    return false;
}

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::string caseFolded(const std::string& text) {
    // The letters of every script, as the C library's UTF-8 locale maps them;
    // ASCII alone where that locale is missing.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::wstring wide = fromUtf8(text);
    for (wchar_t& c : wide) {
        if (utf8)
            c = wchar_t(::towupper_l(wint_t(c), utf8));
        else if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    }
    return toUtf8(wide);
}

std::optional<FileState> fileState(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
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
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target.string();
        const fs::path next = fs::read_symlink(target, error);
        if (error) return path;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return path;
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
    while (count > 0) {
        const ssize_t written = ::pwrite(int(file), next, count, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = errnoText(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        offset += uint64_t(written);
        count -= size_t(written);
    }
    return true;
}

bool closeFile(FileHandle file, std::string& error) {
    if (::close(int(file)) == 0) return true;
    error = errnoText(errno);
    return false;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errnoText(errno);
    return false;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

unsigned long processId() { return (unsigned long)::getpid(); }

namespace {

// Read by the signal handler, which may only call async-signal-safe functions.
char interruptPath[4096] = {};
volatile sig_atomic_t interruptPathSet = 0;
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t received = 0;

void onEndSignal(int signalNumber) {
    if (deferring && !received) {
        received = signalNumber;
        return;
    }
    if (interruptPathSet) ::unlink(interruptPath);
    // End the way the signal would have ended us, so the parent sees it.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installEndHandler() {
    // A recorded interrupt returns to what was interrupted: reads and writes
    // go on rather than fail with EINTR.
    static int installedFlags = -1;
    const int flags = deferring ? SA_RESTART : 0;
    if (installedFlags == flags) return;
    installedFlags = flags;
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    // SIGPIPE too: a failure told to a standard error that nobody reads any
    // more ends the program before the temporary file is removed.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal the program was started to ignore stays ignored: under
        // nohup a hang-up, in a script's background job an interrupt, must
        // not end the work.
        struct sigaction before = {};
        if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
    // The fences keep the compiler from moving the copy of the path across
    // the flag, which the handler could otherwise see set over half a path.
    interruptPathSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.empty() || path.size() >= sizeof interruptPath) return;
    std::memcpy(interruptPath, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    interruptPathSet = 1;
    installEndHandler();
}

void deferInterrupts() {
    deferring = 1;
    installEndHandler();
}

int interruptReceived() { return received; }

void endAsInterrupted() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int signalNumber = received ? int(received) : SIGINT;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

#endif

}  // namespace corvalin::platform
