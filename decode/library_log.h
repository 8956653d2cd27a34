// What the bundled FFmpeg libraries log. The module is a guest in the host's
// process: nothing of the libraries' log reaches its standard error, and the
// errors a decoder logs while it decodes (concealed blocks, a damaged zlib
// block) are counted for the caller, who cannot tell them otherwise.
#pragma once

#include <cstdint>

namespace corvalin::decode {

// Keeps the libraries' log to the module from the first call on; every
// decoder of decode/ calls it before it uses the library.
void quietLibraryLog();

// While it lives, counts the messages of error level or worse that the
// library logs for one of its objects (a codec context) on this thread.
// Watches on one thread nest: the innermost counts.
class LibraryErrorWatch {
public:
    explicit LibraryErrorWatch(const void* libraryObject);
    ~LibraryErrorWatch();
    LibraryErrorWatch(const LibraryErrorWatch&) = delete;
    LibraryErrorWatch& operator=(const LibraryErrorWatch&) = delete;

    uint32_t errors() const { return errors_; }

private:
    friend void countLibraryError(const void* libraryObject);
    const void* object_;
    uint32_t errors_ = 0;
    LibraryErrorWatch* outer_;
};

}  // namespace corvalin::decode
