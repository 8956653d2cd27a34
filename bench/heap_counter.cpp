/*
 * Replaces global allocation operators so that they keep a running total of held bytes and its
 * highest value. The operators all go through take and give, which add and subtract the block's
 * usable size, and the counters are atomic because threads may allocate at once.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace corvalin::bench {

namespace {

// What malloc really set aside for each block, so that the count is the
// same at allocation and at release, sized or not.
std::atomic<size_t> now{0};
std::atomic<size_t> peak{0};

void* take(size_t size) {
    // A request for zero bytes asks for one, so that a null result means failure only.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) return nullptr;
    // fetch_add returns the total before the addition, so the block's size is added again: 100
    // held plus a block of 24 gives 124.
    const size_t held = now.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    size_t highest = peak.load();
    // A failed exchange reloads highest, so the loop ends once this total is stored or another
    // thread has stored one at least as high.
    while (held > highest && !peak.compare_exchange_weak(highest, held)) {
    }
    return block;
}

void give(void* block) {
    if (!block) return;
    // The size has to be read while the block is still allocated.
    now.fetch_sub(malloc_usable_size(block));
    std::free(block);
}

void* takeOrThrow(size_t size) {
    if (void* block = take(size)) return block;
    throw std::bad_alloc();
}

}  // namespace

size_t heapBytesNow() { return now.load(); }
size_t heapBytesPeak() { return peak.load(); }
void resetHeapPeak() { peak.store(now.load()); }

}  // namespace corvalin::bench

using corvalin::bench::give;
using corvalin::bench::take;
using corvalin::bench::takeOrThrow;

void* operator new(size_t size) { return takeOrThrow(size); }
void* operator new[](size_t size) { return takeOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* block) noexcept { give(block); }
void operator delete[](void* block) noexcept { give(block); }
void operator delete(void* block, size_t) noexcept { give(block); }
void operator delete[](void* block, size_t) noexcept { give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { give(block); }
