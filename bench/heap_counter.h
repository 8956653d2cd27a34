// Counts the heap bytes the benchmark's process holds, through replacements of
// the global allocation operators, so that the peak that open reaches can be
// told to the byte, read windows and all.
#pragma once

#include <cstddef>

namespace corvalin::bench {

// Bytes held now, and the most held since the last resetHeapPeak.
size_t heapBytesNow();
size_t heapBytesPeak();
void resetHeapPeak();

}  // namespace corvalin::bench
