/*
 * Replaces the global operator new and delete so that a test can count allocations, measure them
 * and make a chosen one fail. The forms of new lead to allocate and those of delete to release,
 * and both keep shared atomic counters while watching is set. A test calls start to clear the
 * counters, may arm a failure with failAt, and reads the results through the other AllocationWatch
 * functions. When the chosen allocation fails, the names of the loaded objects on its call stack
 * are kept for failedWithin.
 */
#include "support/allocation_watch.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvalin::test {
namespace {

std::atomic<bool> watching{false};
std::atomic<uint64_t> counted{0};
// Allocations are numbered from 1, so 0 means that none fails.
std::atomic<uint64_t> failingAllocation{0};
std::atomic<bool> hasFailed{false};
// Signed, because a block allocated before the watch and freed during it takes the count below
// zero.
std::atomic<int64_t> liveBlocks{0};
std::atomic<size_t> largest{0};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peak{0};
// The file names of the objects whose code was on the call stack of the
// failed allocation, taken there, without allocating, while they are loaded:
// a module may be unloaded by the time anyone asks.
constexpr int DeepestStack = 128;
constexpr size_t LongestName = 64;
char failedObjects[DeepestStack][LongestName];
std::atomic<int> failedDepth{0};

void noteFailedStack() {
    void* stack[DeepestStack];
    const int depth = backtrace(stack, DeepestStack);
    for (int i = 0; i < depth; ++i) {
        Dl_info where{};
        const char* name = dladdr(stack[i], &where) && where.dli_fname ? where.dli_fname : "";
        // Only the part after the last slash is kept, so failedWithin must be given a bare file
        // name.
        if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
        std::strncpy(failedObjects[i], name, LongestName - 1);
        // strncpy writes no terminator when the name fills the 63 characters it may copy.
        failedObjects[i][LongestName - 1] = 0;
    }
    failedDepth = depth;
}

// A failed exchange loads the current value into seen, so the loop ends as soon as another thread
// has stored something at least as large.
void raise(std::atomic<size_t>& value, size_t candidate) {
    size_t seen = value.load();
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
    }
}

// Null when the watch decides that this allocation fails.
void* allocate(size_t size, size_t alignment) {
    // operator new must not return null for a size of 0, but malloc(0) may.
    if (size == 0) size = 1;
    if (watching.load()) {
        // fetch_add gives the old value, so each allocation gets its own number even when threads
        // allocate together, and just one can match.
        const uint64_t number = counted.fetch_add(1) + 1;
        if (number == failingAllocation.load()) {
            // Recorded before hasFailed is set, so whoever sees the flag finds the names complete.
            noteFailedStack();
            hasFailed = true;
            return nullptr;
        }
    }
    void* block = nullptr;
    // malloc already meets this alignment. Blocks from either branch can be given to free.
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else if (posix_memalign(&block, alignment, size) != 0) {
        block = nullptr;
    }
    if (block && watching.load()) {
        liveBlocks.fetch_add(1);
        raise(largest, size);
        // Uses the block's usable size and not the requested one, since release has only the
        // pointer and must subtract the same amount.
        const int64_t held = liveBytes.fetch_add(int64_t(malloc_usable_size(block))) +
                             int64_t(malloc_usable_size(block));
        int64_t seen = peak.load();
        while (held > seen && !peak.compare_exchange_weak(seen, held)) {
        }
    }
    return block;
}

void release(void* block) {
    if (!block) return;
    if (watching.load()) {
        liveBlocks.fetch_sub(1);
        // Must come before free, after which the block may no longer be asked for its size.
        liveBytes.fetch_sub(int64_t(malloc_usable_size(block)));
    }
    std::free(block);
}

void* allocateOrThrow(size_t size, size_t alignment) {
    void* block = allocate(size, alignment);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void AllocationWatch::start() {
    // The first backtrace loads what it needs, which must not happen while
    // an allocation fails.
    static const int prepared = [] {
        void* frame[1];
        return backtrace(frame, 1);
    }();
    (void)prepared;
    // Counting stays off until all values are cleared and is turned on last.
    watching = false;
    counted = 0;
    failingAllocation = 0;
    hasFailed = false;
    liveBlocks = 0;
    largest = 0;
    liveBytes = 0;
    peak = 0;
    watching = true;
}

void AllocationWatch::stop() { watching = false; }

// Starts the numbering again, so failAt(1) fails the next allocation and failAt(0) none. The live
// and peak figures carry on.
void AllocationWatch::failAt(uint64_t k) {
    counted = 0;
    hasFailed = false;
    failingAllocation = k;
}

bool AllocationWatch::failed() { return hasFailed.load(); }

bool AllocationWatch::failedWithin(const char* name) {
    // Needed because the names and depth of an earlier failure are not cleared by start or failAt.
    if (!hasFailed.load()) return false;
    for (int i = 0; i < failedDepth.load(); ++i)
        if (std::strcmp(failedObjects[i], name) == 0) return true;
    return false;
}
uint64_t AllocationWatch::allocations() { return counted.load(); }
int64_t AllocationWatch::live() { return liveBlocks.load(); }
size_t AllocationWatch::largestRequest() { return largest.load(); }
size_t AllocationWatch::peakBytes() { return size_t(peak.load()); }

}  // namespace corvalin::test

using corvalin::test::allocate;
using corvalin::test::allocateOrThrow;
using corvalin::test::release;

constexpr size_t Plain = alignof(std::max_align_t);

void* operator new(size_t size) { return allocateOrThrow(size, Plain); }
void* operator new[](size_t size) { return allocateOrThrow(size, Plain); }
// The nothrow forms pass the null on, so a chosen failure reaches the caller as a null pointer and
// not as bad_alloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, Plain); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, Plain); }
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, size_t(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, size_t(alignment));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// The size and alignment arguments are not needed here, since release measures the block itself.
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
