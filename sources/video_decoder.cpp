#include "video_decoder.h"

#include "analysis/tag_scan.h"
#include "video_source.h"

namespace corvalin {

namespace {

// The host's pixel format numbers and the decoder's formats. 0 asks for the
// codec's own.
struct FormatName {
    int32_t host;
    decode::PixelFormat format;
};
constexpr FormatName Formats[] = {
    {pixel_format::Yuv420Planar, decode::PixelFormat::Yuv420Planar},
    {pixel_format::Yuyv, decode::PixelFormat::Yuyv},
    {pixel_format::Uyvy, decode::PixelFormat::Uyvy},
    {pixel_format::Rgb888, decode::PixelFormat::Rgb888},
    {pixel_format::Xrgb8888, decode::PixelFormat::Xrgb8888},
    {pixel_format::Rgb565, decode::PixelFormat::Rgb565},
    {pixel_format::Xrgb1555, decode::PixelFormat::Xrgb1555},
};

int32_t hostNumberOf(decode::PixelFormat format) {
    for (const FormatName& name : Formats)
        if (name.format == format) return name.host;
    return pixel_format::DecoderChoice;
}

}  // namespace

FlvVideoDecoder::FlvVideoDecoder(const FlvFileData* data,
                                 std::unique_ptr<decode::PictureDecoder> pictures)
    : data_(data), pictures_(std::move(pictures)) {
    describe(pictures_->output(), hostNumberOf(pictures_->ownFormat()));
}

void* CORVALIN_CALL FlvVideoDecoder::findInterface(uint32_t interfaceId) {
    if (interfaceId == Cdmg::id) return static_cast<Cdmg*>(this);
    return CountedObject::findInterface(interfaceId);
}

// A sample of no bytes comes as a null input, as a buffer with a byte count
// of 0, or as sample -1 when the host wants the frame it has in the buffer
// already: each keeps the picture there. A frame decoded to reach the
// target is not converted; the picture the host sees is the target's, or
// the latest before it where the target gave none.
const void* CORVALIN_CALL FlvVideoDecoder::decodeFrame(const void* input, uint32_t byteCount,
                                                       bool isPreroll, int64_t sampleNumber,
                                                       int64_t) {
    try {
        valid_ = true;
        if (!input || byteCount == 0) {
            if (!isPreroll) pictures_->showLatest();
            return pictures_->outputBase();
        }
        const TagEntry* entry = videoSampleEntry(*data_, sampleNumber);
        uint32_t colourLength = byteCount;
        const std::vector<uint32_t>& lengths = data_->colourFrameLengths;
        if (entry && sampleNumber >= int64_t(data_->leadInFrames)) {
            const auto index = static_cast<uint64_t>(sampleNumber - data_->leadInFrames);
            if (index < lengths.size()) colourLength = lengths[size_t(index)];
        }
        const decode::PictureDecoder::Outcome outcome =
            pictures_->decode(static_cast<const uint8_t*>(input), byteCount,
                              entry && entry->isKeyFrame(), colourLength, !isPreroll);
        if (!isPreroll && !outcome.picture) pictures_->showLatest();
        if (outcome.damaged) noteDamage(sampleNumber);
    } catch (...) {
        // Nothing in here throws; a damaged frame never reaches the host as
        // an error, and neither would this.
    }
    return pictures_->outputBase();
}

void FlvVideoDecoder::noteDamage(int64_t sample) {
    if (damaged_++ != 0) return;
    firstDamagedSample_ = sample;
    const TagEntry* entry = videoSampleEntry(*data_, sample);
    if (entry && entry->payloadOffset != 0)
        firstDamagedOffset_ = static_cast<int64_t>(videoTagOffset(*entry, data_->videoCodec));
}

// The host drops its frame buffer: what comes next starts from black.
void CORVALIN_CALL FlvVideoDecoder::reset() {
    pictures_->reset();
    valid_ = false;
}

// The buffer stays at its address whatever the format; the host's record of
// it is this one, rewritten. A format the decoder does not offer changes
// nothing, and the host tries the next of its own.
bool CORVALIN_CALL FlvVideoDecoder::setTargetFormat(int32_t format, bool dibAlignment) {
    decode::PixelFormat chosen = pictures_->ownFormat();
    if (format != pixel_format::DecoderChoice) {
        const FormatName* name = nullptr;
        for (const FormatName& candidate : Formats)
            if (candidate.host == format) name = &candidate;
        if (!name) return false;
        chosen = name->format;
    }
    describe(pictures_->setOutput(chosen, dibAlignment), hostNumberOf(chosen));
    return true;
}

void FlvVideoDecoder::describe(const decode::PictureLayout& layout, int32_t format) {
    pixmap_.data = layout.planes[0];
    pixmap_.palette = nullptr;
    pixmap_.w = layout.width;
    pixmap_.h = layout.height;
    pixmap_.pitch = layout.pitches[0];
    pixmap_.format = format;
    pixmap_.data2 = layout.planes[1];
    pixmap_.pitch2 = layout.pitches[1];
    pixmap_.data3 = layout.planes[2];
    pixmap_.pitch3 = layout.pitches[2];
}

}  // namespace corvalin
