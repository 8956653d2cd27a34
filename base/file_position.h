// 64-bit positions in a C stream, which the systems spell differently: a
// file past 2 GiB is read to its end on every build, 32-bit ones included.
#pragma once

#include <cstdint>
#include <cstdio>

#if !defined(_WIN32)
#include <sys/types.h>
// The build asks for 64-bit file offsets (_FILE_OFFSET_BITS) where they are
// not the default, so that files past 2 GiB are walked to their end.
static_assert(sizeof(off_t) == 8, "files past 2 GiB need 64-bit file offsets");
#endif

namespace corvalin {

// Moves the stream to offset from its start; false when the system refuses.
inline bool seekFile(std::FILE* file, uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The length of the stream's file, leaving the stream at its end; 0 when the
// system cannot say.
inline int64_t fileLength(std::FILE* file) {
#if defined(_WIN32)
    if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
    return _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    return ftello(file);
#endif
}

}  // namespace corvalin
