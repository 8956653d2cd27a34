// Where the RIFF writer puts its bytes: appended at the end, with a way back
// to bytes already written, because a RIFF file states every size before the
// data it measures and those sizes are known only once the data is out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvalin::avi {

class ByteSink {
public:
    // Appends count bytes. False when they could not be written; the sink
    // keeps the reason for its owner.
    virtual bool write(const void* bytes, size_t count) = 0;
    // Replaces count bytes that were written before, from offset on.
    virtual bool overwrite(uint64_t offset, const void* bytes, size_t count) = 0;
    // How many bytes have been appended so far.
    virtual uint64_t size() const = 0;

protected:
    ~ByteSink() = default;
};

// A sink in memory, for tests and small outputs.
class MemorySink final : public ByteSink {
public:
    bool write(const void* bytes, size_t count) override {
        const auto* first = static_cast<const uint8_t*>(bytes);
        bytes_.insert(bytes_.end(), first, first + count);
        return true;
    }
    bool overwrite(uint64_t offset, const void* bytes, size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        if (count) std::memcpy(bytes_.data() + offset, bytes, count);
        return true;
    }
    uint64_t size() const override { return bytes_.size(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace corvalin::avi
