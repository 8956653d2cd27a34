// Open: one FLV file into its FlvFileData, in one pass. Checks the header,
// walks every tag and runs the finishing steps; the input file tells the host
// what came of it.
#pragma once

#include <cstdint>

#include "analysis/flv_file_data.h"
#include "analysis/flv_format.h"

namespace corvalin {

// What open made of the file: its index, or why there is none.
enum class OpenStatus {
    Opened,
    CannotOpen,   // the file could not be opened
    NotFlv,       // its first bytes are not an FLV header of version 1
    OutOfMemory,  // the index did not fit in memory
};

// Opens path, checks the header, walks every tag and runs the finishing
// steps. Whatever it answers but Opened, the record holds no index (the file
// stays open when it was not FLV).
OpenStatus open(FlvFileData& data, const wchar_t* path) noexcept;

// The bytes between a video tag's flags byte and the payload the stream
// serves: VP6's size-adjustment byte, and for VP6 with alpha the 24-bit
// offset of the alpha frame after it. Inline, since the walk asks it for
// every video tag.
inline uint32_t videoSkipBytes(CodecKind videoCodec) {
    if (videoCodec == VideoVp6) return flv::Vp6SkipBytes;
    if (videoCodec == VideoVp6Alpha) return flv::Vp6AlphaSkipBytes;
    return 0;
}

// The file offset of the tag whose payload an entry of videoTags serves.
inline uint64_t videoTagOffset(const TagEntry& entry, CodecKind videoCodec) {
    return entry.payloadOffset - flv::TagHeadRead - videoSkipBytes(videoCodec);
}

}  // namespace corvalin
