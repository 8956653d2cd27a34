// What the video and the audio source have in common: the Xsts slots that
// answer the same for both streams, and the delivery step of a sample read.
#pragma once

#include "analysis/flv_file_data.h"
#include "host/counted_object.h"

namespace corvalin {

// The free half of a sample read, the same for both streams.
//
// Sets the two counts the host asked about, where it gave room for them.
void setSampleCounts(uint32_t* bytesRead, uint32_t* samplesRead, uint32_t bytes,
                     uint32_t samples);

// Delivers `bytes` bytes found at `position` of file once the counts are set: a
// null buffer only asks for the counts, nothing to deliver touches no file,
// and a buffer that is too small is refused so that the host asks again with
// the size it was told. A short read (the file shrank after open) still
// answers true, with the bytes that did not arrive zeroed.
bool deliverSample(FileStream& file, uint64_t position, uint32_t bytes, void* buffer,
                   uint32_t bufferSize);

// Both sources derive from this over their secondary tables, so that the
// object reads: primary table, count, the secondary tables in order, and only
// then the pointer to the file's record.
template <class... Secondary>
class StreamSource : public CountedObject<Xsts>, public Secondary... {
public:
    int32_t CORVALIN_CALL addRef() override { return CountedObject::addRef(); }
    int32_t CORVALIN_CALL release() override { return CountedObject::release(); }

    // Neither stream has error modes beyond the default one, a variable rate
    // or a time base of its own.
    int32_t CORVALIN_CALL getErrorMode() override { return 0; }
    void CORVALIN_CALL setErrorMode(int32_t) override {}
    bool CORVALIN_CALL isErrorModeSupported(int32_t mode) override { return mode == 0; }
    bool CORVALIN_CALL isVariableRate() override { return false; }
    int64_t CORVALIN_CALL timeToPosition(int64_t) override { return 0; }
    int64_t CORVALIN_CALL positionToTime(int64_t) override { return 0; }

protected:
    explicit StreamSource(FlvFileData* data) : data_(data) {}

    FlvFileData* data_;
};

}  // namespace corvalin
