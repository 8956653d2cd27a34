// What the video and the audio source have in common: the Xsts slots that
// answer the same for both streams, and the delivery step of a sample read.
#pragma once

#include "analysis/flv_file_data.h"
#include "plugin/counted_object.h"

namespace corvalin {

class StreamSource : public CountedObject<Xsts> {
public:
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

    // Sets the two counts the host asked about, where it gave room for them.
    static void setCounts(uint32_t* bytesRead, uint32_t* samplesRead, uint32_t bytes,
                          uint32_t samples);

    // Delivers `bytes` bytes found at `position` once the counts are set: a
    // null buffer only asks for the counts, nothing to deliver touches no
    // file, and a buffer that is too small is refused so that the host asks
    // again with the size it was told. A short read (the file shrank after
    // open) still answers true, with the bytes that did not arrive zeroed.
    bool deliver(uint64_t position, uint32_t bytes, void* buffer, uint32_t bufferSize);

    FlvFileData* data_;
};

}  // namespace corvalin
