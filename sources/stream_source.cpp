#include "stream_source.h"

#include <cstring>

namespace corvalin {

void setSampleCounts(uint32_t* bytesRead, uint32_t* samplesRead, uint32_t bytes, uint32_t samples) {
    if (bytesRead) *bytesRead = bytes;
    if (samplesRead) *samplesRead = samples;
}

bool deliverSample(FileStream& file, uint64_t position, uint32_t bytes, void* buffer,
                   uint32_t bufferSize) {
    if (!buffer || bytes == 0) return true;
    if (bufferSize < bytes) return false;
    // Payload offsets come from a 64-bit file scan and stay far below 2^63.
    file.seek(static_cast<int64_t>(position));
    const size_t arrived = file.read(buffer, bytes);
    // The file is opened shared, and another program may have cut it since
    // the scan: the answer stays the one the index gives, and whatever did
    // not arrive is zeroed rather than left as the host's earlier bytes.
    if (arrived < bytes) std::memset(static_cast<uint8_t*>(buffer) + arrived, 0, bytes - arrived);
    return true;
}

}  // namespace corvalin
