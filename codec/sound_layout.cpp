#include "codec/sound_layout.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace corvalin::codec {

namespace {

// ADPCM: the smallest code, a block's header per channel (a 16-bit sample
// and a 6-bit step index) and the codes that follow it.
constexpr unsigned AdpcmSmallestCode = 2;
constexpr uint32_t AdpcmBlockHeaderBits = 22;
constexpr uint32_t AdpcmCodesPerBlock = AdpcmBlockSamples - 1;

// Speex. The bits of a narrowband frame by its mode (0 sends nothing but its
// header, 1..8 are the coding modes), the 5 bits of the layer flag and the
// mode number included.
constexpr unsigned NarrowbandModes = 9;
constexpr uint32_t NarrowbandFrameBits[NarrowbandModes] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
constexpr unsigned NarrowbandModeBits = 4;
constexpr uint32_t NarrowbandHeaderBits = 1 + NarrowbandModeBits;
// The bits of a layer above it by its mode, its flag and 3 mode bits
// included; 0 where no such mode exists. The lower layer knows modes 1..4,
// the ultra-wideband layer mode 1 only; mode 0 of a layer sends nothing but
// its header.
constexpr uint32_t LayerBits[8] = {4, 36, 112, 192, 352, 0, 0, 0};
constexpr unsigned LayerModeBits = 3;
constexpr uint32_t LayerHeaderBits = 1 + LayerModeBits;
constexpr unsigned HighestWidebandMode = 4;
constexpr unsigned HighestUltraWidebandMode = 1;
// Narrowband mode numbers that are no frame: the packet's end, a request of
// the codec's own in front of a frame, and a request of the application.
constexpr uint32_t ModeTerminator = 15;
constexpr uint32_t ModeCodecRequest = 14;
constexpr uint32_t ModeUserRequest = 13;
constexpr unsigned RequestIdBits = 4;
constexpr unsigned UserRequestSizeBits = 4;
constexpr uint32_t UserRequestBaseBits = 5;

// The bits a codec request takes after its 4-bit id, by the id.
uint32_t codecRequestBits(uint32_t id) {
    if (id < 2) return 1;
    if (id < 8) return 4;
    if (id < 10) return 8;
    if (id < 12) return 16;
    if (id < 14) return 32;
    return 64;
}

// The bits of a packet, most significant bit of each byte first. Reads past
// the end give zeros, as the decoder's reader does; the walk checks its
// position against the end itself.
class BitReader {
public:
    BitReader(const uint8_t* bytes, uint32_t size, uint64_t at = 0)
        : bytes_(bytes), total_(uint64_t(size) * 8), at_(at) {}

    uint64_t position() const { return at_; }
    uint64_t total() const { return total_; }
    uint64_t left() const { return at_ < total_ ? total_ - at_ : 0; }
    void skip(uint64_t count) { at_ += count; }
    uint32_t get(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) value = value << 1 | bitAt(at_ + i);
        at_ += count;
        return value;
    }
    uint32_t peek() const { return bitAt(at_); }

private:
    uint32_t bitAt(uint64_t bit) const {
        if (bit >= total_) return 0;
        return (bytes_[bit / 8] >> (7 - bit % 8)) & 1;
    }

    const uint8_t* bytes_;
    uint64_t total_;
    uint64_t at_;
};

enum class Step { Frame, End, Damaged };

// Skips a layer that stands in front of a narrowband part, as the decoder
// passes over it; false where its mode does not exist.
bool skipLeadingLayer(BitReader& bits) {
    const uint32_t mode = bits.get(LayerModeBits);
    if (mode == 0 || LayerBits[mode] == 0) return false;
    bits.skip(LayerBits[mode] - LayerHeaderBits);
    return true;
}

// The narrowband part of a frame and the requests in front of it; the
// reader then stands after it.
Step narrowbandPart(BitReader& bits) {
    bool started = false;
    for (;;) {
        if (bits.left() < NarrowbandHeaderBits) return started ? Step::Damaged : Step::End;
        started = true;
        if (bits.get(1)) {
            // Up to two higher layers of a frame whose narrowband part the
            // walk takes to come after them.
            if (!skipLeadingLayer(bits)) return Step::Damaged;
            if (bits.left() < NarrowbandHeaderBits) return Step::Damaged;
            if (bits.get(1)) {
                if (!skipLeadingLayer(bits)) return Step::Damaged;
                if (bits.get(1)) return Step::Damaged;
            }
        }
        if (bits.left() < NarrowbandModeBits) return Step::Damaged;
        const uint32_t mode = bits.get(NarrowbandModeBits);
        if (mode == ModeTerminator) return Step::End;
        if (mode == ModeCodecRequest) {
            bits.skip(codecRequestBits(bits.get(RequestIdBits)));
        } else if (mode == ModeUserRequest) {
            bits.skip(UserRequestBaseBits + 8 * uint64_t(bits.get(UserRequestSizeBits)));
        } else if (mode < NarrowbandModes) {
            bits.skip(NarrowbandFrameBits[mode] - NarrowbandHeaderBits);
            return Step::Frame;
        } else {
            return Step::Damaged;
        }
    }
}

// One frame: its narrowband part, then each layer the decoder's mode reads,
// which is there where the next bit is 1.
Step frame(BitReader& bits, SpeexMode mode) {
    const Step narrowband = narrowbandPart(bits);
    if (narrowband != Step::Frame) return narrowband;
    for (int32_t layer = 1; layer <= int32_t(mode); ++layer) {
        if (bits.left() == 0 || bits.peek() == 0) continue;
        bits.skip(1);
        const uint32_t layerMode = bits.get(LayerModeBits);
        const unsigned highest = layer == 1 ? HighestWidebandMode : HighestUltraWidebandMode;
        if (layerMode > highest) return Step::Damaged;
        bits.skip(LayerBits[layerMode] - LayerHeaderBits);
    }
    // A frame cut by the packet's end is not one.
    return bits.position() <= bits.total() ? Step::Frame : Step::Damaged;
}

// The header's fields, after the 8-byte signature, a 20-byte version text.
constexpr size_t SpeexSignatureBytes = 8;
constexpr size_t HeaderRateField = 36;
constexpr size_t HeaderModeField = 40;
constexpr size_t HeaderVersionField = 44;
constexpr size_t HeaderChannelsField = 48;
constexpr size_t HeaderFrameSizeField = 56;
constexpr size_t HeaderFramesPerPacketField = 64;
constexpr int32_t BitstreamVersion = 4;
constexpr int32_t MostFramesPerPacket = 64;

int32_t readSigned32(const uint8_t* bytes) { return int32_t(readLittle32(bytes)); }

}  // namespace

uint64_t adpcmBlockBits(uint8_t firstByte, unsigned channels) {
    const uint64_t codeBits = (firstByte >> (8 - AdpcmCodeSizeBits)) + AdpcmSmallestCode;
    return (AdpcmBlockHeaderBits + codeBits * AdpcmCodesPerBlock) * channels;
}

uint64_t adpcmSamples(const uint8_t* payload, uint32_t size, unsigned channels) {
    if (size == 0 || channels == 0) return 0;
    const uint64_t bits = uint64_t(size) * 8 - AdpcmCodeSizeBits;
    const uint64_t codeBits = (payload[0] >> (8 - AdpcmCodeSizeBits)) + AdpcmSmallestCode;
    const uint64_t headerBits = AdpcmBlockHeaderBits * channels;
    const uint64_t blockBits = adpcmBlockBits(payload[0], channels);
    const uint64_t blocks = bits / blockBits;
    const uint64_t left = bits - blocks * blockBits;
    uint64_t samples = blocks * AdpcmBlockSamples;
    if (left >= headerBits) samples += 1 + (left - headerBits) / (codeBits * channels);
    return samples;
}

uint32_t copyAdpcmBlock(const uint8_t* payload, uint32_t size, unsigned channels, uint64_t block,
                        uint8_t* out) {
    if (size == 0 || channels == 0) return 0;
    const uint64_t total = uint64_t(size) * 8;
    const uint64_t blockBits = adpcmBlockBits(payload[0], channels);
    const uint64_t first = AdpcmCodeSizeBits + block * blockBits;
    if (first >= total) return 0;
    const uint64_t count = std::min(blockBits, total - first);
    // The code size, then the block's bits right after it.
    out[0] = payload[0] & uint8_t(0xFF << (8 - AdpcmCodeSizeBits));
    copyBits(payload, first, count, out, AdpcmCodeSizeBits);
    return uint32_t((AdpcmCodeSizeBits + count + 7) / 8);
}

bool SpeexFrameWalk::next(SpeexFrame& found) {
    if (ended_) return false;
    BitReader bits(payload_, size_, at_);
    const Step step = frame(bits, mode_);
    if (step != Step::Frame) {
        ended_ = true;
        damaged_ = step == Step::Damaged;
        return false;
    }
    found = {at_, bits.position() - at_};
    at_ = bits.position();
    return true;
}

SpeexPacket walkSpeexPacket(const uint8_t* payload, uint32_t size, SpeexMode mode) {
    SpeexFrameWalk walk(payload, size, mode);
    SpeexPacket packet;
    SpeexFrame frame{};
    while (walk.next(frame)) ++packet.frames;
    packet.damaged = walk.damaged();
    return packet;
}

void copyBits(const uint8_t* from, uint64_t firstBit, uint64_t count, uint8_t* out,
              unsigned outFirstBit) {
    if (count == 0) return;
    const uint64_t sourceBytes = (firstBit + count + 7) / 8;
    const uint64_t outBytes = (outFirstBit + count + 7) / 8;
    // The bits in front of outFirstBit stay; the rest of out is written.
    out[0] &= outFirstBit == 0 ? 0 : uint8_t(0xFF << (8 - outFirstBit));
    for (uint64_t i = 1; i < outBytes; ++i) out[i] = 0;
    for (uint64_t done = 0; done < count; done += 8) {
        // The next eight bits of the source, from bytes that hold some of
        // the bits copied only.
        const uint64_t bit = firstBit + done;
        const uint64_t byte = bit / 8;
        const unsigned shift = unsigned(bit % 8);
        unsigned value = unsigned(from[byte]) << shift;
        if (shift != 0 && byte + 1 < sourceBytes) value |= from[byte + 1] >> (8 - shift);
        const uint64_t left = count - done;
        if (left < 8) value &= 0xFFu << (8 - left);
        value &= 0xFF;
        const uint64_t to = outFirstBit + done;
        const unsigned toShift = unsigned(to % 8);
        out[to / 8] |= uint8_t(value >> toShift);
        if (toShift != 0 && to / 8 + 1 < outBytes)
            out[to / 8 + 1] |= uint8_t(value << (8 - toShift));
    }
}

bool isSpeexHeader(const uint8_t* payload, uint32_t size) {
    return size >= SpeexHeaderBytes && std::memcmp(payload, "Speex   ", SpeexSignatureBytes) == 0;
}

SpeexHeader readSpeexHeader(const uint8_t* payload, uint32_t) {
    SpeexHeader header;
    header.rate = readSigned32(payload + HeaderRateField);
    header.modeNumber = readSigned32(payload + HeaderModeField);
    header.version = readSigned32(payload + HeaderVersionField);
    header.channels = readSigned32(payload + HeaderChannelsField);
    header.frameSize = readSigned32(payload + HeaderFrameSizeField);
    header.framesPerPacket = readSigned32(payload + HeaderFramesPerPacketField);
    const int32_t mode = header.modeNumber;
    if (header.rate <= 0) {
        header.fault = SpeexHeaderFault::Rate;
    } else if (mode < 0 || mode > int32_t(SpeexMode::UltraWideband)) {
        header.fault = SpeexHeaderFault::Mode;
    } else if (header.version != BitstreamVersion) {
        header.fault = SpeexHeaderFault::Version;
    } else if (header.channels < 1 || header.channels > 2) {
        header.fault = SpeexHeaderFault::Channels;
    } else if (header.frameSize < int32_t(speexFrameSamples(SpeexMode(mode)))) {
        header.fault = SpeexHeaderFault::FrameSize;
    } else if (header.framesPerPacket < 1 || header.framesPerPacket > MostFramesPerPacket) {
        header.fault = SpeexHeaderFault::FramesPerPacket;
    }
    if (header.fault == SpeexHeaderFault::None) header.mode = SpeexMode(mode);
    return header;
}

bool isSpeexComment(const uint8_t* payload, uint32_t size) {
    uint64_t at = 0;
    auto text = [&]() {
        if (size - at < 4) return false;
        const uint64_t length = readLittle32(payload + at);
        at += 4;
        if (size - at < length) return false;
        at += length;
        return true;
    };
    if (!text() || size - at < 4) return false;
    uint32_t count = readLittle32(payload + at);
    at += 4;
    while (count-- > 0)
        if (!text()) return false;
    return true;
}

uint32_t SoundPacketCounter::bytesNeeded(uint32_t size) const {
    if (codec_ == SoundCodec::Adpcm) return size == 0 ? 0 : 1;
    if (codec_ == SoundCodec::Speex) return size;
    return 0;
}

SoundPacketCounter::Packet SoundPacketCounter::addPacket(const uint8_t* bytes, uint32_t size) {
    Packet packet;
    switch (codec_) {
        case SoundCodec::Adpcm:
            packet.samples = adpcmSamples(bytes, size, channels_);
            return packet;
        case SoundCodec::Nellymoser:
            packet.samples = nellymoserSamples(size);
            return packet;
        case SoundCodec::G711:
            packet.samples = g711Samples(size, channels_);
            return packet;
        case SoundCodec::Speex:
            break;
    }
    // Empty packets in front of the header change nothing.
    if (size == 0) return packet;
    if (expect_ == Expect::Header) {
        expect_ = Expect::Sound;
        if (isSpeexHeader(bytes, size)) {
            hasHeader_ = true;
            header_ = readSpeexHeader(bytes, size);
            expect_ = Expect::Comment;
            packet.header = true;
            return packet;
        }
    } else if (expect_ == Expect::Comment) {
        expect_ = Expect::Sound;
        if (isSpeexComment(bytes, size)) {
            packet.header = true;
            return packet;
        }
    }
    if (refused()) return packet;
    // A packet of no frame but bits that are none stands for a frame that
    // was lost, as when a writer sends one frame a packet: it is served as
    // silence of a frame, which keeps the later sound in time.
    const SpeexPacket frames = walkSpeexPacket(bytes, size, speexMode());
    const uint64_t count = frames.frames == 0 && frames.damaged ? 1 : frames.frames;
    packet.samples = count * speexFrameSamples(speexMode());
    return packet;
}

}  // namespace corvalin::codec
