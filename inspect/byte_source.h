// Where the walker's bytes come from: a file read piece by piece, or bytes
// in memory (the tests and the fuzzer). Offsets are 64-bit throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace corvalin::inspect {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The size, measured once when the source is made.
    virtual uint64_t size() const = 0;
    // Reads up to count bytes at offset into buffer; returns how many arrived.
    virtual size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    const uint8_t* bytes_;
    size_t size_;
};

// An open C stream, read from where the walker asks; the caller opens and
// closes it. Seeks only when a read does not follow on from the last one.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file);
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    std::FILE* file_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool positionKnown_ = false;
};

// The walker's view of a source: a window of bytes fetched in large pieces,
// so that the many small reads of tag headers cost no call each, while a
// jump past a large body fetches nothing of it.
class ReadWindow {
public:
    static constexpr size_t Capacity = 256 * 1024;

    explicit ReadWindow(ByteSource& source) : source_(source), size_(source.size()) {}

    uint64_t fileSize() const { return size_; }

    // The count bytes at offset, valid until the next call; null when the
    // source does not hold them all. count is at most Capacity.
    const uint8_t* bytesAt(uint64_t offset, size_t count) {
        if (offset >= start_ && offset - start_ + count <= length_)
            return buffer_.data() + (offset - start_);
        return fetch(offset, count);
    }

    // count bytes at offset straight from the source into out, for the
    // few reads larger than the window; false when fewer arrived.
    bool copy(uint64_t offset, size_t count, std::vector<uint8_t>& out);

    uint64_t fetchedBytes() const { return fetched_; }

private:
    const uint8_t* fetch(uint64_t offset, size_t count);

    ByteSource& source_;
    uint64_t size_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t length_ = 0;
    uint64_t fetched_ = 0;
};

}  // namespace corvalin::inspect
