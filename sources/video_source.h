// The video stream of one opened file: sample i is frame i is entry i of
// videoTags, empty frames included. The source only locates and copies the
// compressed frames; the host decodes them.
#pragma once

#include "stream_source.h"

namespace corvalin {

class FlvVideoSource final : public StreamSource<Xvds> {
public:
    // Takes no reference on the file that owns data; that file outlives the
    // source.
    explicit FlvVideoSource(FlvFileData* data) : StreamSource(data) {}

    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override;

    // Xsts
    void CORVALIN_CALL getStreamInfo(StreamDescription& out) override;
    bool CORVALIN_CALL readSamples(int64_t start, uint32_t count, void* buffer, uint32_t bufferSize,
                                   uint32_t* bytesRead, uint32_t* samplesRead) override;
    const void* CORVALIN_CALL getFormat() override { return &data_->videoFormat; }
    int32_t CORVALIN_CALL getFormatSize() override { return sizeof(BITMAPINFOHEADER); }

    // Xvds
    void CORVALIN_CALL getVideoInfo(VideoDescription& out) override;
    // The host decodes FLV1 and VP6F itself; the plug-in offers no decoder.
    bool CORVALIN_CALL createDecoderModel(void**) override { return false; }
    bool CORVALIN_CALL createDecoder(void**) override { return false; }
    void CORVALIN_CALL getSampleInfo(int64_t sample, SampleDescription& out) override;
    bool CORVALIN_CALL isKey(int64_t sample) override;
    // Frames and samples are the same numbers, and an empty frame is its own
    // real frame.
    int64_t CORVALIN_CALL frameForSample(int64_t sample) override { return sample; }
    int64_t CORVALIN_CALL sampleForFrame(int64_t frame) override { return frame; }
    int64_t CORVALIN_CALL realFrame(int64_t frame) override { return frame; }
    int64_t CORVALIN_CALL samplePosition(int64_t) override { return -1; }

private:
    // The entry of sample, or null when sample is not a frame of the stream.
    const TagEntry* entry(int64_t sample) const;
};

}  // namespace corvalin
