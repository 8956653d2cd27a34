#include "platform.h"

#include "host/wide_text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#else
#include <unistd.h>

#include <filesystem>
#endif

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

#endif

}  // namespace corvalin::platform
