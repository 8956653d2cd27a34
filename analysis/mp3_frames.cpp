// Cuts the payload of one MP3 audio tag into whole MPEG audio Layer III
// frames, so that the audio stream can be served one frame per sample.

#include "analysis.h"

namespace corvalin {

namespace {

constexpr uint32_t HeaderBytes = 4;

// Fields of the 32-bit frame header.
constexpr uint32_t SyncMask = 0xFFE00000;
constexpr unsigned VersionShift = 19;
constexpr uint32_t VersionMask = 0x3;
constexpr uint32_t VersionMpeg1 = 3;
constexpr uint32_t VersionReserved = 1;
constexpr unsigned LayerShift = 17;
constexpr uint32_t LayerMask = 0x3;
constexpr uint32_t LayerIII = 1;
constexpr unsigned BitRateShift = 12;
constexpr uint32_t BitRateMask = 0xF;
constexpr uint32_t BitRateFree = 0;
constexpr uint32_t BitRateBad = 15;
constexpr unsigned FrequencyShift = 10;
constexpr uint32_t FrequencyMask = 0x3;
constexpr uint32_t FrequencyReserved = 3;
constexpr unsigned PaddingShift = 9;

// Layer III bit rates in kbit/s by index: MPEG-1, and MPEG-2 / MPEG-2.5.
constexpr uint32_t Mpeg1BitRates[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                        112, 128, 160, 192, 224, 256, 320};
constexpr uint32_t Mpeg2BitRates[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                        64, 80, 96, 112, 128, 144, 160};

// Sampling frequencies by version field (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index.
constexpr uint32_t Frequencies[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Bytes per frame are this many times the bit rate over the sampling rate:
// 1152 samples / 8 bits for MPEG-1, 576 / 8 for the others.
constexpr uint32_t Mpeg1Coefficient = 144;
constexpr uint32_t Mpeg2Coefficient = 72;

// The version, bit rate and frequency fields side by side, as one index.
constexpr unsigned LengthKeyShift = FrequencyShift;
constexpr uint32_t LengthKeyCount = 1u << (VersionShift + 2 - LengthKeyShift);

// The length without padding of a frame whose version, bit rate and frequency
// fields form key, or 0 when they describe no frame that can be measured.
constexpr uint32_t unpaddedLength(uint32_t key) {
    const uint32_t header = key << LengthKeyShift;
    const uint32_t version = (header >> VersionShift) & VersionMask;
    const uint32_t bitRateIndex = (header >> BitRateShift) & BitRateMask;
    const uint32_t frequencyIndex = (header >> FrequencyShift) & FrequencyMask;
    if (version == VersionReserved || bitRateIndex == BitRateFree || bitRateIndex == BitRateBad ||
        frequencyIndex == FrequencyReserved)
        return 0;
    const bool mpeg1 = version == VersionMpeg1;
    const uint32_t bitRate = (mpeg1 ? Mpeg1BitRates : Mpeg2BitRates)[bitRateIndex] * 1000;
    const uint32_t frequency = Frequencies[version][frequencyIndex];
    const uint32_t coefficient = mpeg1 ? Mpeg1Coefficient : Mpeg2Coefficient;
    return coefficient * bitRate / frequency;
}

// Every length worked out once, before the program runs: the splitter meets a
// frame header every few hundred bytes of audio, and a division per frame
// showed in the time open takes.
struct UnpaddedLengths {
    uint16_t bytes[LengthKeyCount] = {};
    constexpr UnpaddedLengths() {
        for (uint32_t key = 0; key < LengthKeyCount; ++key)
            bytes[key] = uint16_t(unpaddedLength(key));
    }
};
constexpr UnpaddedLengths FrameLengths;

uint32_t readBigEndian32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

// The length of the frame that header starts, header included, or 0 when it
// is not a Layer III frame header that can be measured.
uint32_t frameLength(uint32_t header) {
    constexpr uint32_t FixedMask = SyncMask | (LayerMask << LayerShift);
    constexpr uint32_t FixedBits = SyncMask | (LayerIII << LayerShift);
    if ((header & FixedMask) != FixedBits) return 0;
    const uint32_t length = FrameLengths.bytes[(header >> LengthKeyShift) & (LengthKeyCount - 1)];
    if (length == 0) return 0;
    return length + ((header >> PaddingShift) & 1);
}

}  // namespace

// Frames must follow each other from the first byte on; the first position
// that does not hold a whole valid frame ends the tag, and the bytes from
// there on belong to no frame.
void splitMp3Frames(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                    std::vector<Mp3FrameEntry>& frames) {
    if (!payload) return;
    uint32_t position = 0;
    uint32_t remaining = payloadSize;
    while (remaining >= HeaderBytes) {
        const uint32_t length = frameLength(readBigEndian32(payload + position));
        if (length == 0 || length > remaining) return;
        frames.push_back({tagIndex, position, length});
        position += length;
        remaining -= length;
    }
}

}  // namespace corvalin
