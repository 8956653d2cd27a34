/*
 * Decodes packets of compressed sound to interleaved 16-bit samples through libavcodec. A
 * successful open builds the context, frame and packet that each later decode reuses, so open must
 * come first. Each decode sends one packet, then drains the frames it yields, converting them one
 * behind the other into the caller's buffer. The context carries codec state between calls, so
 * packets of different streams must not share a decoder.
 */
#include "decode/sound_decoder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "decode/libav.h"
#include "decode/library_log.h"

namespace corvalin::decode {

namespace {

const char* decoderName(SoundCodec codec) {
    switch (codec) {
        case SoundCodec::Adpcm:
            return "adpcm_swf";
        case SoundCodec::Nellymoser:
            return "nellymoser";
        case SoundCodec::G711ALaw:
            return "pcm_alaw";
        case SoundCodec::G711MuLaw:
            return "pcm_mulaw";
        case SoundCodec::Speex:
            return "speex";
    }
    return "";
}

constexpr float FloatScale = 32768.0f;
constexpr float HighestSample = 32767.0f;
constexpr float LowestSample = -32768.0f;

// Copies the samples of frame (any of the library's 16-bit and float
// layouts) into out as interleaved 16-bit samples, count per channel.
void copySamples(const AVFrame& frame, unsigned channels, int16_t* out, uint32_t count) {
    const auto format = AVSampleFormat(frame.format);
    // Planar frames keep each channel in its own plane, indexed by i alone; packed ones interleave
    // all in plane 0. In packed stereo, i = 3 and c = 1 read element 7.
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            const uint8_t* plane = frame.extended_data[planar ? c : 0];
            const size_t at = planar ? i : size_t(i) * channels + c;
            int16_t sample = 0;
            // Reducing the format to its packed form lets two cases cover four layouts; a format
            // of another kind yields zeros.
            switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_S16:
                    sample = reinterpret_cast<const int16_t*>(plane)[at];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    sample = sampleFromFloat(reinterpret_cast<const float*>(plane)[at]);
                    break;
                default:
                    break;
            }
            out[size_t(i) * channels + c] = sample;
        }
    }
}

}  // namespace

struct SoundDecoder::Library {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Library() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

SoundDecoder::SoundDecoder() noexcept = default;
// Defaulted here, where Library is complete, because unique_ptr must see the whole type to delete
// it.
SoundDecoder::~SoundDecoder() = default;

int16_t sampleFromFloat(float value) noexcept {
    const float scaled = value * FloatScale;
    // Only NaN differs from itself. It must go first, since it would fail both range tests below
    // and reach lrintf.
    if (scaled != scaled) return 0;
    // An input of 1.0 scales to 32768, one more than int16_t holds, and becomes 32767.
    if (scaled >= HighestSample) return int16_t(HighestSample);
    if (scaled <= LowestSample) return int16_t(LowestSample);
    return int16_t(std::lrintf(scaled));
}

bool SoundDecoder::open(SoundCodec codec, uint32_t rate, unsigned channels) noexcept {
    quietLibraryLog();
    // The old decoder goes before anything is checked, so a failed open leaves the object closed
    // with 0 channels.
    library_.reset();
    channels_ = 0;
    const AVCodec* decoder = avcodec_find_decoder_by_name(decoderName(codec));
    if (!decoder || channels == 0 || rate == 0 || rate > uint32_t(INT32_MAX)) return false;
    std::unique_ptr<Library> library(new (std::nothrow) Library);
    if (!library) return false;
    library->context = avcodec_alloc_context3(decoder);
    library->frame = av_frame_alloc();
    library->packet = av_packet_alloc();
    // On an early return the local Library frees whichever parts were allocated.
    if (!library->context || !library->frame || !library->packet) return false;
    library->context->sample_rate = int(rate);
    av_channel_layout_default(&library->context->ch_layout, int(channels));
    if (avcodec_open2(library->context, decoder, nullptr) < 0) return false;
    // The decoder may settle the channels itself (Nellymoser is mono).
    channels_ = unsigned(library->context->ch_layout.nb_channels);
    if (channels_ == 0) return false;
    library_ = std::move(library);
    return true;
}

SoundDecoder::Result SoundDecoder::decode(const uint8_t* bytes, uint32_t size, int16_t* out,
                                          uint32_t capacity) noexcept {
    Result result;
    // libavcodec reads a packet without data as the end of the stream, so empty input stops here
    // and does not count as rejected.
    if (!library_ || size == 0 || size > uint32_t(INT32_MAX)) {
        result.rejected = library_ != nullptr && size != 0;
        return result;
    }
    // The library copies the packet into a padded buffer of its own.
    AVPacket* packet = library_->packet;
    packet->data = const_cast<uint8_t*>(bytes);
    packet->size = int(size);
    const int sent = avcodec_send_packet(library_->context, packet);
    // The packet only borrows the caller's bytes, so the pointer is dropped before they can go
    // away.
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0) {
        result.rejected = true;
        return result;
    }
    AVFrame* frame = library_->frame;
    while (avcodec_receive_frame(library_->context, frame) == 0) {
        const uint32_t made = frame->nb_samples > 0 ? uint32_t(frame->nb_samples) : 0;
        // Once out is full, room is 0, yet the loop goes on receiving so that no frame is left
        // over for the next packet.
        const uint32_t room = capacity - result.samples;
        const uint32_t taken = made < room ? made : room;
        int16_t* to = out + size_t(result.samples) * channels_;
        // A frame with another channel count than open settled on becomes silence of the same
        // length, which keeps later samples in their place.
        if (frame->ch_layout.nb_channels == int(channels_))
            copySamples(*frame, channels_, to, taken);
        else
            std::fill(to, to + size_t(taken) * channels_, int16_t(0));
        result.samples += taken;
        av_frame_unref(frame);
    }
    return result;
}

}  // namespace corvalin::decode
