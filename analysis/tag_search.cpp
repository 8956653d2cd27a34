#include "tag_search.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace corvalin {

namespace {

// The search reads the file in pieces this large, which every read window
// holds whole.
constexpr size_t SearchPiece = FileStream::SmallestFill;
constexpr size_t StreamIdField = 8;

bool isTagType(uint8_t type) {
    return type == flv::TagTypeAudio || type == flv::TagTypeVideo || type == flv::TagTypeScript;
}

// The first test: the type byte and the stream id, which is always 0.
bool mayBeginTag(const uint8_t* header) {
    return isTagType(header[flv::TagTypeField]) && header[StreamIdField] == 0 &&
           header[StreamIdField + 1] == 0 && header[StreamIdField + 2] == 0;
}

bool dataFits(int64_t position, uint32_t dataSize, int64_t fileSize) {
    return fileSize - position - int64_t(flv::TagHeaderSize) >= int64_t(dataSize);
}

// The rest of the rule, for a header at position that passed the first test.
bool confirmedAt(FileStream& file, int64_t position, const uint8_t* header, int64_t fileSize) {
    const uint32_t dataSize = readBig24(header + flv::DataSizeField);
    if (!dataFits(position, dataSize, fileSize)) return false;
    const int64_t end = position + int64_t(flv::TagHeaderSize) + dataSize;
    if (end == fileSize) return true;
    if (fileSize - end < flv::PreviousTagSizeBytes) return false;
    // The previous-tag size and the header after it.
    uint8_t after[flv::PreviousTagSizeBytes + flv::TagHeaderSize];
    const size_t count = size_t(std::min<int64_t>(fileSize - end, int64_t(sizeof after)));
    file.seek(end);
    if (file.read(after, count) != count) return false;
    if (readBig32(after) != dataSize + flv::TagHeaderSize) return false;
    if (count < sizeof after) return true;  // the file goes on by less than a header
    const uint8_t* next = after + flv::PreviousTagSizeBytes;
    return mayBeginTag(next) && dataFits(end + flv::PreviousTagSizeBytes,
                                         readBig24(next + flv::DataSizeField), fileSize);
}

}  // namespace

int64_t findTagAgain(FileStream& file, int64_t from, int64_t fileSize) {
    // The last position a whole header fits at.
    const int64_t last = std::min(from + LongestTagBytes, fileSize - int64_t(flv::TagHeaderSize));
    int64_t position = from;
    while (position <= last) {
        const size_t wanted = size_t(
            std::min<int64_t>(int64_t(SearchPiece), last - position + int64_t(flv::TagHeaderSize)));
        file.seek(position);
        size_t arrived = 0;
        const uint8_t* bytes = file.view(wanted, &arrived);
        // Fewer bytes than the file's size promised: it shrank, or the device failed.
        if (!bytes || arrived < flv::TagHeaderSize) return -1;
        // The positions whose whole header lies in the piece.
        const size_t starts = arrived - flv::TagHeaderSize + 1;
        size_t i = 0;
        while (i < starts && !mayBeginTag(bytes + i)) ++i;
        if (i == starts) {
            position += int64_t(starts);
            continue;
        }
        // The rest of the test reads elsewhere, after which the piece is gone.
        uint8_t header[flv::TagHeaderSize];
        std::memcpy(header, bytes + i, sizeof header);
        if (confirmedAt(file, position + int64_t(i), header, fileSize))
            return position + int64_t(i);
        position += int64_t(i) + 1;
    }
    return -1;
}

}  // namespace corvalin
