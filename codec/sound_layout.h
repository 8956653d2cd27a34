// What the payloads of the Flash-era sound codecs hold, read from their layout
// without decoding them: the samples of an ADPCM packet, of Nellymoser blocks
// and of G.711 bytes, the frames of a Speex packet and the Speex header. The
// counts are those the bundled decoders make of the same bytes, so that a
// stream's length is known as soon as its packets have been seen. Knows
// nothing of FLV, of the host or of the decoding library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin::codec {

// ADPCM: a packet starts with the code size (2 bits, 2..5 bits per code), and
// then holds blocks of 4096 samples per channel, each a 16-bit sample and a
// 6-bit step index per channel followed by 4095 codes per channel; the last
// block may be cut short. Each block starts afresh.
constexpr uint32_t AdpcmBlockSamples = 4096;
constexpr uint32_t AdpcmCodeSizeBits = 2;
// The samples per channel of one packet of size bytes, of which the first is
// at payload (not read when size is 0).
uint64_t adpcmSamples(const uint8_t* payload, uint32_t size, unsigned channels);
// The bits of one whole block of a packet that begins with firstByte.
uint64_t adpcmBlockBits(uint8_t firstByte, unsigned channels);
// Block block of a packet of size bytes as a packet of its own, the code size
// in front of its bits, into out; returns its bytes. out must hold
// adpcmBlockBits / 8 + 2 bytes.
uint32_t copyAdpcmBlock(const uint8_t* payload, uint32_t size, unsigned channels, uint64_t block,
                        uint8_t* out);

// Nellymoser: blocks of 64 bytes, 256 samples each, always one channel; bytes
// after the last whole block decode to nothing.
constexpr uint32_t NellymoserBlockBytes = 64;
constexpr uint32_t NellymoserBlockSamples = 256;
constexpr uint32_t nellymoserSamples(uint32_t size) {
    return size / NellymoserBlockBytes * NellymoserBlockSamples;
}

// G.711: one byte per sample of each channel, at 8000 Hz; an incomplete last
// sample of the channels decodes to nothing.
constexpr uint32_t G711Rate = 8000;
constexpr uint32_t g711Samples(uint32_t size, unsigned channels) {
    return channels == 0 ? 0 : size / channels;
}

// Speex: frames of 160 samples (narrowband, 8000 Hz), 320 (wideband, 16000
// Hz) or 640 (ultra-wideband, 32000 Hz), bit after bit with no byte
// boundaries between them: a narrowband part, whose first bit is 0, and one
// or two layers above it, whose first bit is 1. A packet holds one frame or
// several, and ends at a terminator code or where too few bits are left.
enum class SpeexMode : int32_t { Narrowband = 0, Wideband = 1, UltraWideband = 2 };
constexpr uint32_t speexFrameSamples(SpeexMode mode) { return 160u << int32_t(mode); }
constexpr uint32_t speexModeRate(SpeexMode mode) { return 8000u << int32_t(mode); }

// One frame in a packet: where its bits begin, counted from the packet's
// first bit, and how many it takes.
struct SpeexFrame {
    uint64_t firstBit;
    uint64_t bitCount;
    friend bool operator==(const SpeexFrame&, const SpeexFrame&) = default;
};

// Walks the frames of one packet of size bytes as a decoder of mode reads
// them, one after another, in-band requests included in the frame they
// precede.
class SpeexFrameWalk {
public:
    SpeexFrameWalk(const uint8_t* payload, uint32_t size, SpeexMode mode)
        : payload_(payload), size_(size), mode_(mode) {}
    // Goes on at a frame a walk found before, for its next frame.
    void resumeAt(uint64_t bit) { at_ = bit; }
    // The next frame, or false at the packet's end. The walk ends at a
    // terminator code, where too few bits are left, or at bits that are no
    // frame (a mode the decoder does not know, a frame that runs past the
    // packet's end), which makes it damaged.
    bool next(SpeexFrame& frame);
    bool damaged() const { return damaged_; }

private:
    const uint8_t* payload_;
    uint32_t size_;
    SpeexMode mode_;
    uint64_t at_ = 0;
    bool ended_ = false;
    bool damaged_ = false;
};

// What a walk over a whole packet found: its frames, and whether it ended
// at bits that are no frame (the frames before them still count).
struct SpeexPacket {
    uint64_t frames = 0;
    bool damaged = false;
};
SpeexPacket walkSpeexPacket(const uint8_t* payload, uint32_t size, SpeexMode mode);

// Copies count bits of from, starting at bit firstBit (the most significant
// bit of a byte first), to out from its bit outFirstBit (0..7) on; the bits
// in front of that stay, the rest of its last byte is zero. Reads no byte of
// from that holds none of the bits, and out must hold (outFirstBit + count +
// 7) / 8 bytes.
void copyBits(const uint8_t* from, uint64_t firstBit, uint64_t count, uint8_t* out,
              unsigned outFirstBit = 0);

// A frame as a packet of its own, into out of (frame.bitCount + 7) / 8 bytes.
inline void copySpeexFrame(const uint8_t* payload, const SpeexFrame& frame, uint8_t* out) {
    copyBits(payload, frame.firstBit, frame.bitCount, out);
}

// The 80-byte header packet that stands in front of the frames where a
// writer keeps Ogg's layout (GStreamer's flvmux writes it, then a comment
// packet), little-endian fields.
constexpr uint32_t SpeexHeaderBytes = 80;
bool isSpeexHeader(const uint8_t* payload, uint32_t size);

// Why a decoder does not start on a header, or None.
enum class SpeexHeaderFault {
    None,
    Rate,             // not above 0
    Mode,             // not narrowband, wideband or ultra-wideband
    Version,          // a bitstream version other than 4
    Channels,         // neither 1 nor 2
    FrameSize,        // smaller than the mode's frame
    FramesPerPacket,  // not 1 to 64
};

// The header's fields as it gives them, and its mode where it names one.
struct SpeexHeader {
    int32_t rate = 0;
    int32_t modeNumber = 0;
    int32_t version = 0;
    int32_t channels = 0;
    int32_t frameSize = 0;
    int32_t framesPerPacket = 0;
    SpeexMode mode = SpeexMode::Wideband;
    SpeexHeaderFault fault = SpeexHeaderFault::None;
};

// Reads a header that isSpeexHeader accepted.
SpeexHeader readSpeexHeader(const uint8_t* payload, uint32_t size);

// A comment packet as the one after the header: a vendor text and a list of
// texts, each after its 32-bit length, that the payload holds whole.
bool isSpeexComment(const uint8_t* payload, uint32_t size);

// The sound codecs counted here.
enum class SoundCodec { Adpcm, Nellymoser, G711, Speex };

// Counts the samples of a stream's packets as they come, in order: what its
// decoder makes of each. A Speex stream may begin with a header packet and a
// comment packet, as Ogg lays it out; they hold no sound, and the header
// sets the stream's rate, mode and channels. A Speex packet that holds bits
// but no frame counts as one frame, of silence.
class SoundPacketCounter {
public:
    // channels counts for ADPCM and G.711, whose packets do not say it.
    SoundPacketCounter(SoundCodec codec, unsigned channels) : codec_(codec), channels_(channels) {}

    // How many bytes of a packet of size bytes addPacket needs to see.
    uint32_t bytesNeeded(uint32_t size) const;

    struct Packet {
        uint64_t samples = 0;  // per channel
        bool header = false;   // a Speex header or comment packet
    };
    // The next packet, of which bytes holds the first bytesNeeded(size).
    Packet addPacket(const uint8_t* bytes, uint32_t size);

    // The Speex header, where one came first; its fault says whether the
    // decoder starts on the stream, which then has no samples.
    bool hasSpeexHeader() const { return hasHeader_; }
    const SpeexHeader& speexHeader() const { return header_; }
    SpeexMode speexMode() const { return hasHeader_ ? header_.mode : SpeexMode::Wideband; }
    bool refused() const { return hasHeader_ && header_.fault != SpeexHeaderFault::None; }
    // No later packet changes what the counter holds: only a Speex stream's
    // first packets, which may be its header and comment, do.
    bool settled() const { return codec_ != SoundCodec::Speex || expect_ == Expect::Sound; }

private:
    enum class Expect { Header, Comment, Sound };

    SoundCodec codec_;
    unsigned channels_;
    Expect expect_ = Expect::Header;
    bool hasHeader_ = false;
    SpeexHeader header_;
};

}  // namespace corvalin::codec
