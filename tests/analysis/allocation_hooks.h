// Control over the program's operator new, for the tests of running out of
// memory: fail one chosen allocation, count them, and measure the most bytes
// held at once. The program that includes this must link allocation_hooks.cpp,
// which replaces the global operator new and delete.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin::test::allocation {

// From now on, count allocations; the one numbered failAt (from 1) throws
// std::bad_alloc. 0 fails none.
void arm(uint64_t failAt);
// Stops counting and failing; returns how many allocations were made.
uint64_t disarm();

// From now on, track the bytes held by allocations made from here on.
void startMeasuring();
// Stops tracking; returns the most bytes held at once.
size_t stopMeasuring();

}  // namespace corvalin::test::allocation
