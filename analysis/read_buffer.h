// The one buffer the tag walk reads into: it starts at 4096 bytes, grows to
// exactly the largest MP3 body when one is larger, and never shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "file_stream.h"

namespace corvalin {

// Receives the file header, each tag's first bytes, the probe's bytes and the
// MP3 bodies. It is allocated zeroed and a short read zeroes what did not
// arrive, so nothing the probe or the splitter sees is left from before.
class ReadBuffer {
public:
    explicit ReadBuffer(size_t capacity)
        : bytes_(std::make_unique<uint8_t[]>(capacity)), capacity_(capacity) {}

    // Grows to exactly size when it is smaller; the contents are not kept.
    void growTo(size_t size) {
        if (size <= capacity_) return;
        release();
        bytes_ = std::make_unique<uint8_t[]>(size);
        capacity_ = size;
    }

    // Reads count bytes (at most the capacity) at the file's position.
    const uint8_t* fill(FileStream& file, size_t count) {
        const size_t arrived = file.read(bytes_.get(), count);
        if (arrived < count) std::memset(bytes_.get() + arrived, 0, count - arrived);
        return bytes_.get();
    }

    // The same for the count bytes of which a view of the file delivered
    // only the first `arrived`, or none: the buffer grows to count first.
    // Defined with the scan and not inline, so that the scan's own test for
    // a whole view stays small enough to sit in every place that reads.
    const uint8_t* fillAfterView(FileStream& file, size_t count, size_t arrived);

    size_t capacity() const { return capacity_; }

    void release() {
        bytes_.reset();
        capacity_ = 0;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
};

}  // namespace corvalin
