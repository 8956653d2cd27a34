// A record over a real file whose every byte says where it is, for testing the
// sources without the analysis: the test fills the index by hand, and the
// bytes a read returns show which file offsets they came from.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/flv_file_data.h"
#include "host/interfaces.h"
#include "support/flv_writer.h"

namespace corvalin::test {

// The byte stored at a file offset: differs between neighbours and between
// offsets 256 apart, so that a read from the wrong place shows.
inline uint8_t patternByte(uint64_t offset) {
    return static_cast<uint8_t>((offset * 7) ^ (offset >> 8) ^ 0x5A);
}

inline Bytes patternBytes(uint64_t offset, size_t count) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = patternByte(offset + i);
    return out;
}

class PatternedFile {
public:
    explicit PatternedFile(size_t size = 64 * 1024) : file_(patternBytes(0, size)) {
        EXPECT_TRUE(data.file.open(file_.widePath().c_str()));
    }

    // Puts the file somewhere a read would have to leave, so that a test can
    // tell whether a call touched the file.
    void park() { data.file.seek(ParkedAt); }
    bool parked() { return data.file.tell() == ParkedAt; }

    FlvFileData data;

private:
    static constexpr int64_t ParkedAt = 12345;
    TempFile file_;
};

// Audio tags of the given payload sizes laid out from offset 1000 with 15
// bytes between payloads, and the totals the analysis would leave.
inline void addAudioTags(FlvFileData& data, const std::vector<uint32_t>& sizes) {
    uint64_t offset = 1000;
    for (uint32_t size : sizes) {
        data.audioTagStart.push_back(data.audioBytes);
        data.audioTags.push_back({offset, size, 0});
        data.audioBytes += size;
        if (size > data.maxAudioTagSize) data.maxAudioTagSize = size;
        offset += size + 15;
    }
}

// Keeps the first reference that handOut gave and releases it at the end.
template <class Table>
class Held {
public:
    Held() = default;
    ~Held() {
        if (table) table->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Table* operator->() const { return table; }
    Table* table = nullptr;
};

template <class Table>
Table* as(Xunk* object) {
    return static_cast<Table*>(object->findInterface(Table::id));
}

}  // namespace corvalin::test
