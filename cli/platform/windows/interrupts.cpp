#include "cli/platform/interrupts.h"

#include <cstdio>

#include "cli/platform/windows/system.h"
#include "base/wide_text.h"

namespace corvalin::platform {

namespace {

// The handler runs on a thread of its own while the main thread goes on.
// The files are open with delete sharing, so each goes when the process
// ends. A slot's path counts only while its flag is set.
struct Slot {
    wchar_t path[32768];
    volatile LONG set;
};
Slot slots[MostRemovedOnInterrupt] = {};
volatile LONG deferring = 0;
volatile LONG received = 0;

BOOL WINAPI onConsoleEvent(DWORD event) {
    // A job that ends between files takes the first Ctrl-C or Ctrl-Break as
    // a request; the closing of the console ends the process whatever it does.
    if (InterlockedCompareExchange(&deferring, 0, 0) &&
        (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) &&
        InterlockedCompareExchange(&received, 1, 0) == 0)
        return TRUE;
    for (Slot& slot : slots)
        if (InterlockedCompareExchange(&slot.set, 0, 0)) DeleteFileW(slot.path);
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

bool removeOnInterrupt(const std::string& path) {
    const std::wstring wide = fromUtf8(path);
    if (wide.empty() || wide.size() >= sizeof slots[0].path / sizeof slots[0].path[0]) return false;
    for (Slot& slot : slots) {
        if (InterlockedCompareExchange(&slot.set, 0, 0)) continue;
        // Full barriers: the handler's thread must never see the flag set
        // over a path that is half copied.
        wide.copy(slot.path, wide.size());
        slot.path[wide.size()] = 0;
        InterlockedExchange(&slot.set, 1);
        if (!installed) installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
        return true;
    }
    return false;
}

void keepOnInterrupt(const std::string& path) {
    const std::wstring wide = fromUtf8(path);
    for (Slot& slot : slots) {
        if (!InterlockedCompareExchange(&slot.set, 0, 0) || wide != slot.path) continue;
        InterlockedExchange(&slot.set, 0);
        return;
    }
}

}  // namespace corvalin::platform
