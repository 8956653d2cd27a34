// A replacement of the global operator new and delete for one test program
// (link allocation_watch.cpp into it, and into no other):
// it counts the allocations made while it watches, can make the k-th of them
// fail, and keeps the largest request and the most bytes held at once. The
// module loaded by the program allocates through the same operators, so the
// watch sees the plug-in's own allocations.
//
// Every allocation still goes to malloc and every release to free, so
// AddressSanitizer and LeakSanitizer see each block as they would without the
// replacement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin::test {

class AllocationWatch {
public:
    // Starts watching with every figure at zero and no failure planned.
    static void start();
    static void stop();

    // The k-th allocation from now fails (1 for the next one): the throwing
    // forms throw std::bad_alloc and the non-throwing ones return null. Only
    // that one fails; 0 plans none.
    static void failAt(uint64_t k);
    // Whether the planned failure has happened.
    static bool failed();
    // Whether the code of the shared object of that file name (the module,
    // "Corvalin.vdplugin") was on the call stack of the failed allocation.
    static bool failedWithin(const char* name);

    // Allocations since start (or since the last failAt).
    static uint64_t allocations();
    // Blocks allocated while watching and not yet released.
    static int64_t live();
    static size_t largestRequest();
    static size_t peakBytes();
};

}  // namespace corvalin::test
