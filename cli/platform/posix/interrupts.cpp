#include "cli/platform/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvalin::platform {

namespace {

// Read by the signal handler, which may only call async-signal-safe
// functions: a slot's path counts only while its flag is set.
struct Slot {
    char path[4096];
    volatile sig_atomic_t set;
};
Slot slots[MostRemovedOnInterrupt] = {};
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t received = 0;

void onEndSignal(int signalNumber) {
    if (deferring && !received) {
        received = signalNumber;
        return;
    }
    for (const Slot& slot : slots)
        if (slot.set) ::unlink(slot.path);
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

bool removeOnInterrupt(const std::string& path) {
    if (path.empty() || path.size() >= sizeof slots[0].path) return false;
    for (Slot& slot : slots) {
        if (slot.set) continue;
        // The fences keep the compiler from moving the copy of the path
        // across the flag, which the handler could otherwise see set over
        // half a path.
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.set = 1;
        installEndHandler();
        return true;
    }
    return false;
}

void keepOnInterrupt(const std::string& path) {
    for (Slot& slot : slots) {
        if (!slot.set || path != slot.path) continue;
        slot.set = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return;
    }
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

}  // namespace corvalin::platform
