// The tag header and the flags bytes as the tag scan and doctor's walk both
// read them.
#include "analysis/flv_format.h"

#include <gtest/gtest.h>

namespace corvalin {
namespace {

TEST(TagHeader, EveryFieldFromItsPlace) {
    const uint8_t header[flv::TagHeaderSize] = {
        0x09,              // type: video
        0xFF, 0xFE, 0xFD,  // data size, the largest 24 bits can say
        0x12, 0x34, 0x56,  // timestamp, low 24 bits
        0x9A,              // timestamp extension: bits 24..31
        0x00, 0x00, 0x00,  // stream id
    };
    const flv::TagHeader tag = flv::readTagHeader(header);
    EXPECT_EQ(tag.type, flv::TagTypeVideo);
    EXPECT_EQ(tag.dataSize, 0xFFFEFDu);
    EXPECT_EQ(tag.timestamp, 0x9A123456u);
}

TEST(FlagsBytes, VideoFrameTypeAndCodec) {
    const struct {
        uint8_t flags;
        uint8_t frameType, codecId;
    } cases[] = {
        {0x12, flv::FrameTypeKey, flv::VideoCodecH263},
        {0x24, 2, flv::VideoCodecVp6},
        {0x55, flv::FrameTypeCommand, flv::VideoCodecVp6Alpha},
        {0x97, 9, 7},  // the top bit of an enhanced header stays in the frame type
    };
    for (const auto& c : cases) {
        const flv::VideoFlags flags = flv::readVideoFlags(c.flags);
        EXPECT_EQ(flags.frameType, c.frameType) << int(c.flags);
        EXPECT_EQ(flags.codecId, c.codecId) << int(c.flags);
    }
}

TEST(FlagsBytes, SoundFormatRateSizeAndChannels) {
    const struct {
        uint8_t flags;
        uint8_t soundFormat;
        uint32_t sampleRate;
        unsigned bits, channels;
    } cases[] = {
        {0x2F, flv::SoundFormatMp3, 44100, 16, 2},
        {0x00, flv::SoundFormatPcm, 5512, 8, 1},
        {0x3A, 3, 22050, 16, 1},
        {0x65, flv::SoundFormatNellymoser, 11025, 8, 2},
        {0xA2, 10, 5512, 16, 1},
    };
    for (const auto& c : cases) {
        const flv::AudioFlags flags = flv::readAudioFlags(c.flags);
        EXPECT_EQ(flags.soundFormat, c.soundFormat) << int(c.flags);
        EXPECT_EQ(flags.sampleRate, c.sampleRate) << int(c.flags);
        EXPECT_EQ(flags.bitsPerSample, c.bits) << int(c.flags);
        EXPECT_EQ(flags.channels, c.channels) << int(c.flags);
    }
}

}  // namespace
}  // namespace corvalin
