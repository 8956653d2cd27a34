// The decoder the video source hands the host: it takes the compressed
// samples the host read from the source, decodes them with the plug-in's own
// picture decoder and keeps the picture in one frame buffer of its own, in
// the format the host asked for. It reads nothing of the file: what it needs
// of a sample besides its bytes (its key flag, VP6 with alpha's colour frame
// length) comes from the index, which no longer changes after open. The
// host decodes on a thread of its own while it reads samples on another, so
// the decoder shares nothing mutable with the file stream.
#pragma once

#include <memory>

#include "analysis/flv_file_data.h"
#include "decode/picture_decoder.h"
#include "host/counted_object.h"

namespace corvalin {

class FlvVideoDecoder final : public CountedObject<Xvde>, public Cdmg {
public:
    // data belongs to the file, which outlives every use of the decoder: the
    // host decodes only samples it has read from that file's source. The
    // decoder's destruction touches nothing of it.
    FlvVideoDecoder(const FlvFileData* data, std::unique_ptr<decode::PictureDecoder> pictures);

    int32_t CORVALIN_CALL addRef() override { return CountedObject::addRef(); }
    int32_t CORVALIN_CALL release() override { return CountedObject::release(); }
    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override;

    // Xvde
    const void* CORVALIN_CALL decodeFrame(const void* input, uint32_t byteCount, bool isPreroll,
                                          int64_t sampleNumber, int64_t targetFrame) override;
    // Each sample is copied into a padded buffer of the decoder's own, so it
    // needs none after the host's.
    uint32_t CORVALIN_CALL decodePadding() override { return 0; }
    void CORVALIN_CALL reset() override;
    bool CORVALIN_CALL isFrameBufferValid() override { return valid_; }
    const Pixmap& CORVALIN_CALL frameBuffer() override { return pixmap_; }
    bool CORVALIN_CALL setTargetFormat(int32_t format, bool dibAlignment) override;
    // The stream's own format header describes the samples; another is
    // not taken.
    bool CORVALIN_CALL setDecompressedFormat(const void*) override { return false; }
    // Every frame can be decoded from the key frame at or before it.
    bool CORVALIN_CALL isDecodable(int64_t) override { return true; }
    const void* CORVALIN_CALL frameBufferBase() override { return pictures_->outputBase(); }

    // Cdmg
    uint64_t CORVALIN_CALL damagedCount() override { return damaged_; }
    int64_t CORVALIN_CALL firstDamagedSample() override { return firstDamagedSample_; }
    int64_t CORVALIN_CALL firstDamagedOffset() override { return firstDamagedOffset_; }

private:
    void describe(const decode::PictureLayout& layout, int32_t format);
    void noteDamage(int64_t sample);

    const FlvFileData* data_;
    std::unique_ptr<decode::PictureDecoder> pictures_;
    Pixmap pixmap_{};
    // Since creation or the last reset, a frame was given to decode: the
    // frame buffer holds a picture (black before the first).
    bool valid_ = false;
    uint64_t damaged_ = 0;
    int64_t firstDamagedSample_ = -1;
    int64_t firstDamagedOffset_ = -1;
};

}  // namespace corvalin
