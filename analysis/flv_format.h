// The numbers of the FLV file format as the scan reads it, named once: header
// and tag layout, tag types, the fields of the audio and video flags bytes,
// and the codec ids with the skip bytes that stand in front of their frames;
// and the tag header and the two flags bytes as small records, each with the
// function that reads it. Every multi-byte field of the format is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_order.h"

namespace corvalin::flv {

// File header: "FLV", version, flags, data offset.
constexpr size_t FileHeaderSize = 9;
constexpr uint32_t SignatureVersion1 = 0x464C5601;  // 'F' 'L' 'V' 1 as a big-endian word
constexpr size_t DataOffsetField = 5;
// The previous-tag size that stands at the data offset and after every tag.
constexpr int64_t PreviousTagSizeBytes = 4;

// Tag header: type, 24-bit data size, 24-bit timestamp, timestamp extension,
// 24-bit stream id. The scan reads it together with the first data byte.
constexpr size_t TagHeaderSize = 11;
constexpr size_t TagHeadRead = TagHeaderSize + 1;
constexpr size_t TagTypeField = 0;
constexpr size_t DataSizeField = 1;
constexpr size_t TimestampField = 4;
constexpr size_t TimestampExtensionField = 7;
constexpr size_t FlagsByteField = 11;
// From one tag's first byte to the next: the header, the data, the trailer.
constexpr int64_t TagOverhead = TagHeaderSize + PreviousTagSizeBytes;

// The whole type byte is compared: other bits set make a tag of no known type.
constexpr uint8_t TagTypeAudio = 8;
constexpr uint8_t TagTypeVideo = 9;
constexpr uint8_t TagTypeScript = 18;

// Video flags byte: frame type in the high nibble, codec id in the low one.
constexpr unsigned VideoFrameTypeShift = 4;
constexpr uint8_t VideoCodecIdMask = 0x0F;
constexpr unsigned FrameTypeKey = 1;
// A video info or command frame: a byte or two of command for a streaming
// server (a seek marker), not a picture.
constexpr unsigned FrameTypeCommand = 5;

constexpr uint8_t VideoCodecH263 = 2;
constexpr uint8_t VideoCodecScreen = 3;
constexpr uint8_t VideoCodecVp6 = 4;
constexpr uint8_t VideoCodecVp6Alpha = 5;
constexpr uint8_t VideoCodecScreen2 = 6;

// VP6 frames carry a byte of picture-size adjustments in front; VP6 with
// alpha adds the 24-bit offset of its alpha data. Neither is served.
constexpr uint32_t Vp6SkipBytes = 1;
constexpr uint32_t Vp6AlphaSkipBytes = 4;

// Audio flags byte: sound format, rate code, sample size, channel layout.
constexpr unsigned SoundFormatShift = 4;
constexpr unsigned SoundRateShift = 2;
constexpr uint8_t SoundRateMask = 0x03;
constexpr uint8_t SoundSize16Bit = 0x02;
constexpr uint8_t SoundTypeStereo = 0x01;

constexpr uint8_t SoundFormatPcm = 0;
constexpr uint8_t SoundFormatAdpcm = 1;
constexpr uint8_t SoundFormatMp3 = 2;
constexpr uint8_t SoundFormatNellymoser16kMono = 4;
constexpr uint8_t SoundFormatNellymoser8kMono = 5;
constexpr uint8_t SoundFormatNellymoser = 6;
constexpr uint8_t SoundFormatG711ALaw = 7;
constexpr uint8_t SoundFormatG711MuLaw = 8;
constexpr uint8_t SoundFormatSpeex = 11;

// The rate codes' sampling rates; the lowest is 5512, as the format's writers
// put it, not 5513.
constexpr uint32_t SoundRates[4] = {5512, 11025, 22050, 44100};

// A tag's header, read from its TagHeaderSize bytes. The stream id that ends
// it is always 0 and read by nobody.
struct TagHeader {
    uint8_t type;
    uint32_t dataSize;   // the bytes after the header: the flags byte and the payload
    uint32_t timestamp;  // milliseconds, the extension byte as bits 24..31
};

constexpr TagHeader readTagHeader(const uint8_t* bytes) {
    return {bytes[TagTypeField], readBig24(bytes + DataSizeField),
            uint32_t(bytes[TimestampExtensionField]) << 24 | readBig24(bytes + TimestampField)};
}

// The first data byte of a video tag.
struct VideoFlags {
    uint8_t frameType;  // FrameTypeKey, FrameTypeCommand, ...
    uint8_t codecId;
};

constexpr VideoFlags readVideoFlags(uint8_t flags) {
    return {uint8_t(flags >> VideoFrameTypeShift), uint8_t(flags & VideoCodecIdMask)};
}

// The first data byte of an audio tag.
struct AudioFlags {
    uint8_t soundFormat;
    uint32_t sampleRate;     // of the rate code
    unsigned bitsPerSample;  // 8 or 16
    unsigned channels;       // 1 or 2
};

constexpr AudioFlags readAudioFlags(uint8_t flags) {
    return {uint8_t(flags >> SoundFormatShift),
            SoundRates[(flags >> SoundRateShift) & SoundRateMask],
            (flags & SoundSize16Bit) ? 16u : 8u, (flags & SoundTypeStereo) ? 2u : 1u};
}

}  // namespace corvalin::flv
