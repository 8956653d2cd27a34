// A function the compiler must take inline wherever it is called, for the
// few loops where measuring showed the call to cost.
#pragma once

#if defined(_MSC_VER)
#define CORVALIN_FORCE_INLINE __forceinline
#else
#define CORVALIN_FORCE_INLINE __attribute__((always_inline)) inline
#endif
