#include "cli/platform/report_capture.h"

#include "cli/platform/windows/system.h"
#include "host/wide_text.h"

namespace corvalin::platform {

const char* reportLineBreak() { return "\r\n"; }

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

}  // namespace corvalin::platform
