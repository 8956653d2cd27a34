#include "video_source.h"

#include <memory>

#include "video_decoder.h"

namespace corvalin {

namespace {

constexpr uint32_t MillisecondsPerSecond = 1000;

// typeChar and frameType of the host's sample description.
constexpr char KeyFrameType = 'K';
constexpr char DeltaFrameType = ' ';
constexpr char EmptyFrameType = 'D';
constexpr uint8_t KeyFrameKind = 0;
constexpr uint8_t OtherFrameKind = 1;

// What the stream serves for each frame of the lead-in: no bytes and no
// place in the file, but a key frame, so that the host can start decoding at
// frame 0 whatever the file's first picture is.
constexpr TagEntry LeadInFrame{0, KeyFrameFlag, 0};

// Why the host gets no decoder. The host raises the message when
// createDecoder returns; the compressed stream is served all the same.
constexpr const char* NoPictureSizeMessage =
    "The plug-in cannot decode the video: none of its frames states a picture size.";
constexpr const char* PictureTooLargeMessage =
    "The plug-in cannot decode the video: its pictures are %dx%d, larger than %dx%d.";

decode::PictureCodec pictureCodecOf(CodecKind kind) {
    switch (kind) {
        case VideoVp6:
            return decode::PictureCodec::Vp6;
        case VideoVp6Alpha:
            return decode::PictureCodec::Vp6Alpha;
        case VideoScreen:
            return decode::PictureCodec::ScreenVideo;
        case VideoScreen2:
            return decode::PictureCodec::ScreenVideo2;
        default:
            return decode::PictureCodec::SorensonH263;
    }
}

// The callback is the host's code: should it throw, the exception ends here.
template <typename... Arguments>
void tellHost(const DriverContext* context, const char* format, Arguments... arguments) {
    if (!context || !context->errorCallback) return;
    try {
        context->errorCallback->setError(format, arguments...);
    } catch (...) {
    }
}

}  // namespace

void* CORVALIN_CALL FlvVideoSource::findInterface(uint32_t interfaceId) {
    if (interfaceId == Xvds::id) return static_cast<Xvds*>(this);
    return CountedObject::findInterface(interfaceId);
}

const TagEntry* videoSampleEntry(const FlvFileData& data, int64_t sample) {
    const std::vector<TagEntry>& tags = data.videoTags;
    const uint32_t leadIn = data.leadInFrames;
    if (sample < 0 || static_cast<uint64_t>(sample) >= leadIn + uint64_t(tags.size()))
        return nullptr;
    if (sample < leadIn) return &LeadInFrame;
    return &tags[static_cast<size_t>(sample - leadIn)];
}

// The rate is the number of frame steps over the span of the timestamps, taken
// from the entries as they stand, empty frames and the lead-in included. Both
// terms are 32-bit: the numerator keeps the low bits of its product, and the
// span wraps like every difference of two timestamps.
void CORVALIN_CALL FlvVideoSource::getStreamInfo(StreamDescription& out) {
    const std::vector<TagEntry>& tags = data_->videoTags;
    const uint64_t count = data_->leadInFrames + uint64_t(tags.size());
    uint32_t numerator = 1;
    uint32_t denominator = 1;
    if (!tags.empty()) {
        const uint32_t first = data_->leadInFrames ? data_->leadInStart : tags.front().timestamp;
        numerator = static_cast<uint32_t>(count - 1) * MillisecondsPerSecond;
        denominator = tags.back().timestamp - first;
    }
    // A single frame, or frames that all share one timestamp, span no time;
    // the host gets one frame per second rather than a zero denominator.
    if (denominator == 0) {
        numerator = 1;
        denominator = 1;
    }
    out.rateNumerator = numerator;
    out.rateDenominator = denominator;
    out.sampleCount = static_cast<int64_t>(tags.empty() ? 0 : count);
}

// Every call delivers exactly one frame, whatever count asks for.
bool CORVALIN_CALL FlvVideoSource::readSamples(int64_t start, uint32_t, void* buffer,
                                               uint32_t bufferSize, uint32_t* bytesRead,
                                               uint32_t* samplesRead) {
    const TagEntry* frame = entry(start);
    if (!frame) {
        setSampleCounts(bytesRead, samplesRead, 0, 0);
        return true;
    }
    setSampleCounts(bytesRead, samplesRead, frame->size(), 1);
    return deliverSample(data_->file, frame->payloadOffset, frame->size(), buffer, bufferSize);
}

// The picture size is the stream's format: a size the decoder cannot hold
// honestly (none, or an H.263 header's 65535x65535) gets no decoder, and no
// allocation follows it.
bool CORVALIN_CALL FlvVideoSource::createDecoder(void** out) {
    if (!out) return false;
    const int32_t width = data_->videoFormat.biWidth;
    const int32_t height = data_->videoFormat.biHeight;
    if (width <= 0 || height <= 0) {
        tellHost(context_, NoPictureSizeMessage);
        return false;
    }
    if (!decode::isDecodableSize(width, height)) {
        tellHost(context_, PictureTooLargeMessage, int(width), int(height),
                 int(decode::LargestPictureSide), int(decode::LargestPictureSide));
        return false;
    }
    try {
        std::unique_ptr<decode::PictureDecoder> pictures = decode::PictureDecoder::create(
            {pictureCodecOf(data_->videoCodec), width, height, data_->vp6SizeAdjustment});
        if (!pictures) return false;
        Xvde* decoder = nullptr;
        if (!handOut<FlvVideoDecoder>(&decoder, data_, std::move(pictures))) return false;
        *out = decoder;
        return true;
    } catch (...) {
        return false;
    }
}

void CORVALIN_CALL FlvVideoSource::getVideoInfo(VideoDescription& out) {
    out.videoFlags = 0;
    out.pictureWidth = data_->videoFormat.biWidth;
    out.pictureHeight = data_->videoFormat.biHeight;
    out.decoderModel = 1;
}

// A tag that carried no bytes but was marked as a key frame is a key frame,
// not an empty frame: only an entry with no size and no flag is empty. A
// frame of the lead-in is a key frame with no place in the file.
void CORVALIN_CALL FlvVideoSource::getSampleInfo(int64_t sample, SampleDescription& out) {
    const TagEntry* frame = entry(sample);
    if (!frame) return;
    const bool empty = frame->sizeAndFlags == 0;
    out.bytePosition =
        empty || frame->payloadOffset == 0 ? -1 : static_cast<int64_t>(frame->payloadOffset);
    if (frame->isKeyFrame()) {
        out.typeChar = KeyFrameType;
        out.frameType = KeyFrameKind;
    } else {
        out.typeChar = empty ? EmptyFrameType : DeltaFrameType;
        out.frameType = OtherFrameKind;
    }
}

bool CORVALIN_CALL FlvVideoSource::isKey(int64_t sample) {
    const TagEntry* frame = entry(sample);
    return frame && frame->isKeyFrame();
}

}  // namespace corvalin
