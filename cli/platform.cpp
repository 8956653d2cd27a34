#include "platform.h"

#include "host/wide_text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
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

BOOL WINAPI onConsoleEvent(DWORD) {
    if (InterlockedCompareExchange(&interruptPathSet, 0, 0)) DeleteFileW(interruptPath);
    return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
    static bool installed = false;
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

void onEndSignal(int signalNumber) {
    if (interruptPathSet) ::unlink(interruptPath);
    // End the way the signal would have ended us, so the parent sees it.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
    static bool installed = false;
    // The fences keep the compiler from moving the copy of the path across
    // the flag, which the handler could otherwise see set over half a path.
    interruptPathSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.empty() || path.size() >= sizeof interruptPath) return;
    std::memcpy(interruptPath, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    interruptPathSet = 1;
    if (installed) return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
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

#endif

}  // namespace corvalin::platform
