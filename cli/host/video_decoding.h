// The plug-in's video decoder driven as the editor drives it: made by the
// video source's createDecoder, asked for its own format right after (as
// VirtualDub2 does) and then for the format the host wants, and handed the
// samples as the host reads them, each into a buffer with the padding the
// decoder asks for, left unzeroed as the host leaves it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/host/plugin_host.h"
#include "host/interfaces.h"

namespace corvalin {

// How an empty sample reaches the decoder: as the editor passes it while it
// saves (a null buffer of no bytes) or in its preview (a buffer of one byte,
// and a byte count of 0).
enum class EmptySample { WhileSaving, InPreview };

class VideoDecoding {
public:
    // Nothing when the source offers no decoder; error then says so, naming
    // the file.
    static std::unique_ptr<VideoDecoding> create(HostedFile& file, const std::string& path,
                                                 EmptySample empty, ProtocolLog& log,
                                                 std::string& error);
    ~VideoDecoding();
    VideoDecoding(const VideoDecoding&) = delete;
    VideoDecoding& operator=(const VideoDecoding&) = delete;

    // setTargetFormat: false when the decoder refuses the format.
    bool setFormat(int32_t format, bool dibAlignment);

    int64_t sampleCount() const { return sampleCount_; }
    uint32_t rateNumerator() const { return rateNumerator_; }
    uint32_t rateDenominator() const { return rateDenominator_; }
    // Whether the sample has bytes; an empty one repeats the picture before.
    bool hasBytes(int64_t sample);

    // Reads sample through the stream and hands it to the decoder, as a
    // preroll frame or not, for the frame target. False when the read
    // failed, which the log names.
    bool decode(int64_t sample, bool preroll, int64_t target);

    // Brings frame into the frame buffer as the host does: nothing to decode
    // when it is there already (the decoder is told so with a null sample),
    // the samples after the last one decoded where no key frame lies between,
    // and otherwise from the key frame at or before it, each but the last
    // as a preroll frame. False when a read failed.
    bool reach(int64_t frame);

    const Pixmap& frameBuffer() { return decoder_->frameBuffer(); }
    bool isFrameBufferValid() { return decoder_->isFrameBufferValid(); }

    // What the decoding met, where the decoder answers corvalin's own
    // interface; null otherwise.
    Cdmg* damage();

private:
    VideoDecoding(HostedFile& file, Xvde* decoder, EmptySample empty, ProtocolLog& log);
    int64_t keyFrameAtOrBefore(int64_t frame);

    HostedFile& file_;
    Xvde* decoder_;
    EmptySample empty_;
    ProtocolLog& log_;
    int64_t sampleCount_ = 0;
    uint32_t rateNumerator_ = 0;
    uint32_t rateDenominator_ = 0;
    int64_t lastDecoded_ = -1;  // the sample in the frame buffer, or -1
    std::vector<uint8_t> buffer_;
};

}  // namespace corvalin
