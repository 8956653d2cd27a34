#include "cli/platform/report_capture.h"

#include <new>
#include <string_view>

#include "cli/platform/windows/system.h"
#include "base/wide_text.h"

namespace corvalin::platform {

const char* reportLineBreak() { return "\r\n"; }

bool reportNeedsDisplay() { return true; }

namespace {

// The message box is a dialog whose text is the static control 0xFFFF. A
// hook on this thread reads it when the box becomes active; the box itself is
// left to the user.
HHOOK activationHook = nullptr;
std::optional<std::wstring>* boxText = nullptr;
// The hook runs inside the plug-in's call of the message box, where nothing
// may be thrown: memory that runs out there is raised once it has returned.
bool boxTextOutOfMemory = false;

LRESULT CALLBACK onWindowEvent(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && boxText && !boxText->has_value()) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        HWND textControl = GetDlgItem(window, 0xFFFF);
        if (std::wstring_view(className) == L"#32770" && textControl) {
            try {
                std::wstring text(size_t(GetWindowTextLengthW(textControl)) + 1, L'\0');
                text.resize(size_t(GetWindowTextW(textControl, text.data(), int(text.size()))));
                *boxText = std::move(text);
            } catch (...) {
                boxTextOutOfMemory = true;
            }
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
    if (boxTextOutOfMemory) {
        boxTextOutOfMemory = false;
        throw std::bad_alloc();
    }
    if (!text) return std::nullopt;
    return toUtf8(*text);
}

}  // namespace corvalin::platform
