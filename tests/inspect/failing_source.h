// Bytes in memory that a walk reads as it reads a file, with reads that fail
// on demand: no byte at or after failFrom arrives, as after a disk error or
// a network share that went away, while the size stays the whole file's. A
// read that reaches past failFrom stops short there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "inspect/byte_source.h"

namespace corvalin::test {

class FailingSource final : public inspect::ByteSource {
public:
    FailingSource(const std::vector<uint8_t>& bytes, uint64_t failFrom)
        : bytes_(bytes), readableEnd_(std::min<uint64_t>(failFrom, bytes.size())) {}

    uint64_t size() const override { return bytes_.size(); }
    size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        if (offset >= readableEnd_) return 0;
        const size_t n = size_t(std::min<uint64_t>(count, readableEnd_ - offset));
        std::memcpy(buffer, bytes_.data() + offset, n);
        return n;
    }

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t readableEnd_;
};

}  // namespace corvalin::test
