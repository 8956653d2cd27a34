#include "riff_writer.h"

#include "base/byte_order.h"

namespace corvalin::avi {

// Out of line: inlined into the header builders, these make g++ 12 warn,
// wrongly, of writes past the end of the vector.
FieldWriter& FieldWriter::little(uint64_t value, size_t width) {
    uint8_t field[8];
    for (size_t i = 0; i < width; ++i) field[i] = uint8_t(value >> (8 * i));
    bytes_.insert(bytes_.end(), field, field + width);
    return *this;
}

FieldWriter& FieldWriter::zeros(size_t count) {
    bytes_.resize(bytes_.size() + count);
    return *this;
}

FieldWriter& FieldWriter::raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

bool RiffWriter::put(const void* bytes, size_t count) {
    if (ok_ && count) ok_ = sink_.write(bytes, count);
    return ok_;
}

uint64_t RiffWriter::beginList(FourCc id, FourCc type) {
    const uint64_t at = position();
    // The size stays 4 (just the type) until endList knows it.
    put(FieldWriter().code(id).u32(4).code(type).bytes().data(), 12);
    open_.push_back(at);
    return at;
}

bool RiffWriter::endList() {
    if (open_.empty()) return ok_ = false;
    const uint64_t at = open_.back();
    open_.pop_back();
    // Every chunk inside is padded to an even length, so the list is even too.
    const uint64_t size = position() - at - 8;
    if (size > 0xFFFFFFFFu) return ok_ = false;
    return overwrite(at + 4, FieldWriter().u32(uint32_t(size)).bytes());
}

uint64_t RiffWriter::chunk(FourCc id, const void* data, uint32_t size) {
    const uint64_t at = beginChunk(id, size);
    put(data, size);
    endChunk(size);
    return at;
}

uint64_t RiffWriter::beginChunk(FourCc id, uint32_t size) {
    const uint64_t at = position();
    // Once per data chunk: built in place rather than in a FieldWriter.
    uint8_t header[8];
    writeLittle32(header, id);
    writeLittle32(header + 4, size);
    put(header, 8);
    return at;
}

bool RiffWriter::endChunk(uint32_t size) {
    static const uint8_t pad = 0;
    return size & 1 ? put(&pad, 1) : ok_;
}

bool RiffWriter::overwrite(uint64_t offset, const std::vector<uint8_t>& bytes) {
    if (ok_) ok_ = sink_.overwrite(offset, bytes.data(), bytes.size());
    return ok_;
}

}  // namespace corvalin::avi
