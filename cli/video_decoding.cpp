/*
 * Drives a plug-in's video decoder as the editor would, one compressed sample at a time. create
 * takes the decoder from the file and settles its format before any frame. After that, reach picks
 * the sample to start from, and decode reads each one up to the wanted frame and hands it over
 * with padding behind it. lastDecoded_ links these calls: reach carries on after it where it can,
 * and setFormat resets it, so that the next reach starts from a key frame.
 */
#include "video_decoding.h"

#include <algorithm>

#include "cli/sample_reader.h"

namespace corvalin {

namespace {

// The most padding corvalin gives a sample; a decoder that asks for more
// breaks the contract (the host would allocate it after every sample).
constexpr uint32_t MostPadding = 1 << 20;
// What the padding holds: the host allocates it but does not zero it.
constexpr uint8_t PaddingFill = 0xA5;

}  // namespace

VideoDecoding::VideoDecoding(HostedFile& file, Xvde* decoder, EmptySample empty,
                             ProtocolLog& log)
    : file_(file), decoder_(decoder), empty_(empty), log_(log) {
    StreamDescription description{};
    file_.videoStream()->getStreamInfo(description);
    sampleCount_ = std::max<int64_t>(description.sampleCount, 0);
    rateNumerator_ = description.rateNumerator;
    rateDenominator_ = description.rateDenominator;
}

std::unique_ptr<VideoDecoding> VideoDecoding::create(HostedFile& file, const std::string& path,
                                                     EmptySample empty, ProtocolLog& log,
                                                     std::string& error) {
    if (!file.video() || !file.videoStream()) {
        error = path + ": the plug-in serves no video from it";
        return nullptr;
    }
    void* made = nullptr;
    if (!file.video()->createDecoder(&made) || !made) {
        error = path + ": the plug-in offers no decoder for its video";
        return nullptr;
    }
    auto* decoder = static_cast<Xvde*>(made);
    std::unique_ptr<VideoDecoding> decoding;
    try {
        decoding.reset(new VideoDecoding(file, decoder, empty, log));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the decoder is
        // released here; once construction succeeds, the destructor does it.
        decoder->release();
        throw;
    }
    // VirtualDub2 asks for the decoder's own choice as soon as it has the
    // decoder, before any frame, and reads the frame buffer then.
    log.require(decoding->setFormat(pixel_format::DecoderChoice, false),
                "the decoder refused its own choice of format (setTargetFormat 0)");
    decoding->decoder_->frameBuffer();
    return decoding;
}

VideoDecoding::~VideoDecoding() { decoder_->release(); }

bool VideoDecoding::setFormat(int32_t format, bool dibAlignment) {
    lastDecoded_ = -1;
    return decoder_->setTargetFormat(format, dibAlignment);
}

bool VideoDecoding::hasBytes(int64_t sample) {
    SampleCounts counts;
    SampleReader(*file_.videoStream(), "video", &log_).ask(sample, 1, counts);
    return counts.bytes > 0;
}

bool VideoDecoding::decode(int64_t sample, bool preroll, int64_t target) {
    SampleReader reads(*file_.videoStream(), "video", &log_);
    SampleCounts counts;
    if (!reads.ask(sample, 1, counts)) return false;
    if (counts.bytes == 0) {
        if (empty_ == EmptySample::WhileSaving) {
            decoder_->decodeFrame(nullptr, 0, preroll, sample, target);
        } else {
            // An empty sample still reaches the decoder, here with a valid pointer and size 0,
            // while WhileSaving passes a null pointer.
            const uint8_t oneByte = 0;
            decoder_->decodeFrame(&oneByte, 0, preroll, sample, target);
        }
        lastDecoded_ = sample;
        return true;
    }
    const uint32_t padding = decoder_->decodePadding();
    if (!log_.require(padding <= MostPadding, "the decoder asks for " + std::to_string(padding) +
                                                  " bytes of padding after each sample"))
        return false;
    buffer_.resize(size_t(counts.bytes) + padding);
    // buffer_ is reused, so the padding may hold bytes of an earlier sample or zeros from resize;
    // filling it each time gives the decoder the same bytes after every sample.
    std::fill(buffer_.begin() + counts.bytes, buffer_.end(), PaddingFill);
    if (!reads.read(sample, 1, counts, buffer_.data())) return false;
    decoder_->decodeFrame(buffer_.data(), counts.bytes, preroll, sample, target);
    lastDecoded_ = sample;
    return true;
}

int64_t VideoDecoding::keyFrameAtOrBefore(int64_t frame) {
    for (int64_t sample = frame; sample >= 0; --sample)
        if (file_.video()->isKey(sample)) return sample;
    // Frames before the first key frame: the host can only start at the first.
    return 0;
}

bool VideoDecoding::reach(int64_t frame) {
    if (frame == lastDecoded_) {
        // The frame is already decoded, so no sample is read: the decoder gets no data and -1 as
        // the sample number.
        decoder_->decodeFrame(nullptr, 0, false, -1, frame);
        return true;
    }
    const int64_t key = keyFrameAtOrBefore(frame);
    // Carries on after the last decoded sample only if that lies between the key frame and the
    // wanted one. With the key at 5 and frame 10 wanted, a last sample of 7 starts at 8, while 3
    // or 12 starts at 5.
    const int64_t first = lastDecoded_ >= key && lastDecoded_ < frame ? lastDecoded_ + 1 : key;
    // Samples before the wanted frame go in as preroll. After a failure lastDecoded_ still names
    // the last sample that went through.
    for (int64_t sample = first; sample <= frame; ++sample)
        if (!decode(sample, sample != frame, frame)) return false;
    return true;
}

Cdmg* VideoDecoding::damage() { return static_cast<Cdmg*>(decoder_->findInterface(Cdmg::id)); }

}  // namespace corvalin
