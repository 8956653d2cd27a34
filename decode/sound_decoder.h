// A sound decoder of the bundled library for one stream: a packet in (a
// tag's payload, or one Speex frame), its 16-bit samples out, the channels
// interleaved. The decoder keeps what the codec carries from one packet to
// the next, so packets are given in the stream's order; a fresh decoder
// starts as at the stream's beginning.
#pragma once

#include <cstdint>
#include <memory>

namespace corvalin::decode {

enum class SoundCodec { Adpcm, Nellymoser, G711ALaw, G711MuLaw, Speex };

class SoundDecoder {
public:
    SoundDecoder() noexcept;
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // Starts a decoder of codec at rate for channels, in place of any
    // before; false where the library refuses those or memory runs out.
    // Speex takes its mode from the rate: 8000 narrowband, 16000 wideband,
    // 32000 ultra-wideband.
    bool open(SoundCodec codec, uint32_t rate, unsigned channels) noexcept;
    bool isOpen() const noexcept { return library_ != nullptr; }
    unsigned channels() const noexcept { return channels_; }

    struct Result {
        uint32_t samples = 0;   // per channel, written to out
        bool rejected = false;  // the decoder refused the packet and made nothing of it
    };
    // Decodes one packet of size bytes into out, which has room for capacity
    // samples of every channel; samples beyond that are dropped.
    Result decode(const uint8_t* bytes, uint32_t size, int16_t* out, uint32_t capacity) noexcept;

private:
    struct Library;
    std::unique_ptr<Library> library_;
    unsigned channels_ = 0;
};

// The library's conversion of a floating-point sample to 16 bits: scaled by
// 32768, rounded to the nearest (halves to even), held in range; a value that
// is not a number is 0.
int16_t sampleFromFloat(float value) noexcept;

}  // namespace corvalin::decode
