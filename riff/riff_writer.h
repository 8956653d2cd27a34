// The RIFF layer: four-character codes, little-endian fields, chunks and
// lists. A chunk is its code, a 32-bit size and the data, followed by one pad
// byte when the size is odd; a list is a chunk whose data begins with a
// second code (its type) and holds further chunks.
#pragma once

#include <cstdint>
#include <vector>

#include "riff/byte_sink.h"

namespace corvalin::avi {

// A four-character code as the 32-bit word whose little-endian bytes are the
// characters in reading order: 'RIFF' is stored as R, I, F, F.
using FourCc = uint32_t;

constexpr FourCc fourCc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// The bytes of a chunk's data, built field by field.
class FieldWriter {
public:
    FieldWriter& u8(uint8_t value) { return little(value, 1); }
    FieldWriter& u16(uint16_t value) { return little(value, 2); }
    FieldWriter& u32(uint32_t value) { return little(value, 4); }
    FieldWriter& u64(uint64_t value) { return little(value, 8); }
    FieldWriter& code(FourCc value) { return little(value, 4); }
    FieldWriter& zeros(size_t count);
    FieldWriter& raw(const std::vector<uint8_t>& bytes);
    FieldWriter& clear() {
        bytes_.clear();
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    FieldWriter& little(uint64_t value, size_t width);

    std::vector<uint8_t> bytes_;
};

// Writes chunks and nested lists to a sink. A list's size is patched in when
// it ends. Once a write fails every later call fails too, so a caller may
// check only at the end.
class RiffWriter {
public:
    explicit RiffWriter(ByteSink& sink) : sink_(sink) {}

    // Opens 'RIFF' or 'LIST' with its type; returns the offset of its header.
    uint64_t beginList(FourCc id, FourCc type);
    // Closes the innermost open list, writing its size.
    bool endList();

    // A whole chunk; returns the offset of its header.
    uint64_t chunk(FourCc id, const void* data, uint32_t size);
    uint64_t chunk(FourCc id, const std::vector<uint8_t>& data) {
        return chunk(id, data.data(), uint32_t(data.size()));
    }
    // The header of a chunk whose size bytes the caller then writes through
    // the sink itself, followed by endChunk.
    uint64_t beginChunk(FourCc id, uint32_t size);
    // Bytes of the chunk begun last.
    bool data(const void* bytes, size_t count) { return put(bytes, count); }
    bool endChunk(uint32_t size);

    // Replaces bytes written earlier, such as a header's counts.
    bool overwrite(uint64_t offset, const std::vector<uint8_t>& bytes);

    uint64_t position() const { return sink_.size(); }
    // The number of lists open now.
    size_t depth() const { return open_.size(); }
    bool ok() const { return ok_; }
    ByteSink& sink() { return sink_; }

    // Bytes a chunk of this data size takes in its parent, header and pad included.
    static constexpr uint64_t footprint(uint64_t dataSize) { return 8 + dataSize + (dataSize & 1); }

private:
    bool put(const void* bytes, size_t count);

    ByteSink& sink_;
    std::vector<uint64_t> open_;  // offsets of the open lists' headers
    bool ok_ = true;
};

}  // namespace corvalin::avi
