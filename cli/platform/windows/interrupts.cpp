#include "cli/platform/interrupts.h"

#include <cstdio>

#include "cli/platform/windows/system.h"
#include "host/wide_text.h"

namespace corvalin::platform {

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

}  // namespace corvalin::platform
