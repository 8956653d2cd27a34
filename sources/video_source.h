// The video stream of one opened file: sample i is frame i is entry i of
// videoTags, empty frames included, after the frames of the lead-in. The
// source locates and copies the compressed frames, and hands the host the
// plug-in's own decoder for them.
#pragma once

#include "stream_source.h"

namespace corvalin {

// The entry of a sample of the video stream: a frame of the lead-in, an
// entry of videoTags, or null when sample is not a frame of the stream.
const TagEntry* videoSampleEntry(const FlvFileData& data, int64_t sample);

class FlvVideoSource final : public StreamSource<Xvds> {
public:
    // Takes no reference on the file that owns data; that file outlives the
    // source. context, where given, hears why no decoder can be made.
    explicit FlvVideoSource(FlvFileData* data, const DriverContext* context = nullptr)
        : StreamSource(data), context_(context) {}

    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override;

    // Xsts
    void CORVALIN_CALL getStreamInfo(StreamDescription& out) override;
    bool CORVALIN_CALL readSamples(int64_t start, uint32_t count, void* buffer, uint32_t bufferSize,
                                   uint32_t* bytesRead, uint32_t* samplesRead) override;
    const void* CORVALIN_CALL getFormat() override { return &data_->videoFormat; }
    int32_t CORVALIN_CALL getFormatSize() override { return sizeof(BITMAPINFOHEADER); }

    // Xvds
    void CORVALIN_CALL getVideoInfo(VideoDescription& out) override;
    // The host's own decoder model serves: every frame follows from the key
    // frame at or before it.
    bool CORVALIN_CALL createDecoderModel(void**) override { return false; }
    // The plug-in's decoder (an Xvde), for every codec the stream is served
    // in, whatever the system has installed.
    bool CORVALIN_CALL createDecoder(void** out) override;
    void CORVALIN_CALL getSampleInfo(int64_t sample, SampleDescription& out) override;
    bool CORVALIN_CALL isKey(int64_t sample) override;
    // Frames and samples are the same numbers, and an empty frame is its own
    // real frame.
    int64_t CORVALIN_CALL frameForSample(int64_t sample) override { return sample; }
    int64_t CORVALIN_CALL sampleForFrame(int64_t frame) override { return frame; }
    int64_t CORVALIN_CALL realFrame(int64_t frame) override { return frame; }
    int64_t CORVALIN_CALL samplePosition(int64_t) override { return -1; }

private:
    const TagEntry* entry(int64_t sample) const { return videoSampleEntry(*data_, sample); }

    const DriverContext* context_;
};

}  // namespace corvalin
