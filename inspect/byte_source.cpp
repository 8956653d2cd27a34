#include "byte_source.h"

#include <cstring>

#include "base/file_position.h"

namespace corvalin::inspect {

size_t MemorySource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
    if (offset >= size_) return 0;
    const size_t available = size_ - size_t(offset);
    const size_t n = count < available ? count : available;
    std::memcpy(buffer, bytes_ + offset, n);
    return n;
}

FileSource::FileSource(std::FILE* file) : file_(file) {
    // The walker reads in pieces far larger than a stream's buffer; going
    // through one would copy every byte twice.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    const int64_t measured = fileLength(file_);
    size_ = measured > 0 ? uint64_t(measured) : 0;
}

size_t FileSource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
    if (!positionKnown_ || position_ != offset) {
        positionKnown_ = seekFile(file_, offset);
        if (!positionKnown_) return 0;
        position_ = offset;
    }
    const size_t got = std::fread(buffer, 1, count, file_);
    position_ += got;
    if (got < count) positionKnown_ = false;
    return got;
}

const uint8_t* ReadWindow::fetch(uint64_t offset, size_t count) {
    if (count > Capacity || offset > size_ || count > size_ - offset) return nullptr;
    // Small files get a window of their own size.
    if (buffer_.empty()) buffer_.resize(size_t(size_ < Capacity ? size_ : Capacity));
    const uint64_t wanted = size_ - offset < Capacity ? size_ - offset : Capacity;
    // The bytes of the window that the new one still needs are kept, so
    // that a read straddling its end does not fetch them again.
    size_t kept = 0;
    if (offset >= start_ && offset < start_ + length_) {
        kept = size_t(start_ + length_ - offset);
        std::memmove(buffer_.data(), buffer_.data() + (offset - start_), kept);
    }
    const size_t got = source_.readAt(offset + kept, buffer_.data() + kept, size_t(wanted) - kept);
    fetched_ += got;
    start_ = offset;
    length_ = kept + got;
    return count <= length_ ? buffer_.data() : nullptr;
}

bool ReadWindow::copy(uint64_t offset, size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    if (offset > size_ || count > size_ - offset) return false;
    const size_t got = source_.readAt(offset, out.data(), count);
    fetched_ += got;
    return got == count;
}

}  // namespace corvalin::inspect
