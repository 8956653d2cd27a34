/*
 * Replaces the program's global operator new and delete with versions built on malloc that put a
 * small head in front of each block. Every form of new here ends in allocate and every delete in
 * release, which share atomic counters that the four control functions reset and read. Counting
 * and measuring are switched separately.
 */
#include "allocation_hooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace corvalin::test::allocation {

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> made{0};
std::atomic<uint64_t> failing{0};
std::atomic<bool> measuring{false};
std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

// Each block starts with its size, so that a release knows what it frees.
constexpr size_t Prefix = alignof(std::max_align_t);

// The flag records whether the block was added to held, so freeing one made before measuring began
// subtracts nothing.
struct BlockHead {
    size_t size;
    bool measured;
};
static_assert(sizeof(BlockHead) <= Prefix);

void* allocate(size_t size) {
    if (counting.load()) {
        // Numbers start at 1 after arm, so a failing value of 0 matches none; the refused
        // allocation is counted too.
        const uint64_t number = ++made;
        if (number == failing.load()) return nullptr;
    }
    void* block = std::malloc(size + Prefix);
    if (!block) return nullptr;
    const bool measured = measuring.load();
    *static_cast<BlockHead*>(block) = {size, measured};
    if (measured) {
        const int64_t now = held += int64_t(size);
        int64_t highest = peak.load();
        // A failed exchange reloads highest, so the loop ends once another thread has stored a
        // peak at least as large.
        while (now > highest && !peak.compare_exchange_weak(highest, now)) {
        }
    }
    return static_cast<char*>(block) + Prefix;
}

void release(void* pointer) {
    if (!pointer) return;
    char* block = static_cast<char*>(pointer) - Prefix;
    const BlockHead head = *reinterpret_cast<BlockHead*>(block);
    if (head.measured) held -= int64_t(head.size);
    std::free(block);
}

}  // namespace

void arm(uint64_t failAt) {
    made = 0;
    failing = failAt;
    // Switched on last, so that no allocation is numbered against the old count or failAt.
    counting = true;
}

uint64_t disarm() {
    counting = false;
    failing = 0;
    return made.load();
}

void startMeasuring() {
    held = 0;
    peak = 0;
    measuring = true;
}

// Blocks of 100 and 50 bytes, the 100 freed, then 20 more: held ends at 70, the answer is 150.
size_t stopMeasuring() {
    measuring = false;
    return size_t(peak.load());
}

}  // namespace corvalin::test::allocation

namespace hooks = corvalin::test::allocation;

void* operator new(size_t size) {
    if (void* p = hooks::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return hooks::allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return hooks::allocate(size); }
void operator delete(void* p) noexcept { hooks::release(p); }
void operator delete[](void* p) noexcept { hooks::release(p); }
// The size passed in is ignored, since the head already holds it.
void operator delete(void* p, size_t) noexcept { hooks::release(p); }
void operator delete[](void* p, size_t) noexcept { hooks::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { hooks::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { hooks::release(p); }
