// The library's sound decoders behind decode/'s interface: the conversion of
// floating-point samples to 16 bits, and the units the audio source decodes
// one at a time (an ADPCM block, a Nellymoser block) giving what the packet
// decoded whole gives.
#include "decode/sound_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "codec/sound_layout.h"
#include "support/flv_writer.h"

namespace corvalin::decode {
namespace {

using test::Bytes;

TEST(SampleFromFloat, RoundsToTheNearestHalvesToEvenAndHoldsTheRange) {
    const struct {
        float value;
        int16_t sample;
    } cases[] = {
        {0.0f, 0},
        {0.5f / 32768, 0},
        {1.5f / 32768, 2},
        {2.5f / 32768, 2},
        {-1.5f / 32768, -2},
        {100.4f / 32768, 100},
        {1.0f, 32767},
        {32767.5f / 32768, 32767},
        {-1.0f, -32768},
        {-2.0f, -32768},
        {1e30f, 32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sampleFromFloat(c.value), c.sample) << c.value;
}

std::vector<int16_t> decodeWhole(SoundCodec codec, uint32_t rate, unsigned channels,
                                 const Bytes& packet, uint32_t samples) {
    SoundDecoder decoder;
    EXPECT_TRUE(decoder.open(codec, rate, channels));
    std::vector<int16_t> out(size_t(samples) * channels + 1000, 0x5555);
    const SoundDecoder::Result result =
        decoder.decode(packet.data(), uint32_t(packet.size()), out.data(), samples + 1000);
    EXPECT_FALSE(result.rejected);
    EXPECT_EQ(result.samples, samples) << "the layout counts what the decoder makes";
    out.resize(size_t(result.samples) * channels);
    return out;
}

// The module is a guest in the editor's process: a Nellymoser packet the
// library refuses, which it logs as an error, prints nothing on standard error,
// whichever decoder of the module the process made first. ctest runs each
// test in a process of its own, so no picture decoder has quieted the log
// before this one.
TEST(SoundDecoder, APacketTheLibraryRefusesPrintsNothing) {
    SoundDecoder decoder;
    ASSERT_TRUE(decoder.open(SoundCodec::Nellymoser, 8000, 1));
    const Bytes lessThanABlock(10, 0x5A);
    std::vector<int16_t> out(4096);
    testing::internal::CaptureStderr();
    const SoundDecoder::Result result =
        decoder.decode(lessThanABlock.data(), uint32_t(lessThanABlock.size()), out.data(), 2048);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(result.rejected);
}

// Each ADPCM block starts afresh: a block copied out as a packet of its own
// decodes to the block's samples, the last one cut short too.
TEST(SoundDecoder, AdpcmBlocksDecodeAloneAsInTheirPacket) {
    std::mt19937 random(3);
    for (unsigned codeBits : {2u, 4u, 5u}) {
        for (unsigned channels : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(codeBits) + " bits, " + std::to_string(channels) + " ch");
            Bytes packet(6000);
            for (uint8_t& byte : packet) byte = uint8_t(random());
            packet[0] = uint8_t((packet[0] & 0x3F) | ((codeBits - 2) << 6));
            const auto samples =
                uint32_t(codec::adpcmSamples(packet.data(), uint32_t(packet.size()), channels));
            const std::vector<int16_t> whole =
                decodeWhole(SoundCodec::Adpcm, 22050, channels, packet, samples);
            SoundDecoder decoder;
            ASSERT_TRUE(decoder.open(SoundCodec::Adpcm, 22050, channels));
            std::vector<int16_t> byBlocks;
            Bytes block(codec::adpcmBlockBits(packet[0], channels) / 8 + 2);
            for (uint64_t k = 0; k * codec::AdpcmBlockSamples < samples; ++k) {
                const uint32_t size = codec::copyAdpcmBlock(packet.data(), uint32_t(packet.size()),
                                                            channels, k, block.data());
                const uint32_t wanted = std::min<uint32_t>(
                    codec::AdpcmBlockSamples, samples - uint32_t(k) * codec::AdpcmBlockSamples);
                std::vector<int16_t> out(size_t(wanted) * channels);
                EXPECT_EQ(decoder.decode(block.data(), size, out.data(), wanted).samples, wanted);
                byBlocks.insert(byBlocks.end(), out.begin(), out.end());
            }
            EXPECT_EQ(byBlocks, whole);
        }
    }
}

// Nellymoser overlaps each block with the one before: fed block by block,
// one decoder gives what the packet gives.
TEST(SoundDecoder, NellymoserBlocksOneByOneGiveWhatThePacketGives) {
    std::mt19937 random(5);
    Bytes packet(64 * 6);
    for (uint8_t& byte : packet) byte = uint8_t(random() & 0x3F);
    const std::vector<int16_t> whole =
        decodeWhole(SoundCodec::Nellymoser, 8000, 1, packet, 6 * 256);
    SoundDecoder decoder;
    ASSERT_TRUE(decoder.open(SoundCodec::Nellymoser, 8000, 1));
    std::vector<int16_t> byBlocks;
    for (size_t k = 0; k < 6; ++k) {
        std::vector<int16_t> out(256);
        EXPECT_EQ(decoder.decode(packet.data() + 64 * k, 64, out.data(), 256).samples, 256u);
        byBlocks.insert(byBlocks.end(), out.begin(), out.end());
    }
    EXPECT_EQ(byBlocks, whole);
}

TEST(SoundDecoder, RefusesWhatTheLibraryCannotDecode) {
    SoundDecoder decoder;
    EXPECT_FALSE(decoder.open(SoundCodec::Adpcm, 22050, 0));
    EXPECT_FALSE(decoder.open(SoundCodec::G711ALaw, 0, 1));
    EXPECT_FALSE(decoder.isOpen());
    int16_t out[640] = {};
    EXPECT_EQ(decoder.decode(reinterpret_cast<const uint8_t*>("x"), 1, out, 320).samples, 0u);
    // Nellymoser has one channel, whatever it is asked for.
    ASSERT_TRUE(decoder.open(SoundCodec::Nellymoser, 22050, 2));
    EXPECT_EQ(decoder.channels(), 1u);
    // A Speex frame of a mode no decoder knows.
    ASSERT_TRUE(decoder.open(SoundCodec::Speex, 16000, 1));
    const uint8_t unknownMode[] = {0x50, 0x12, 0x34, 0x56};
    const SoundDecoder::Result result = decoder.decode(unknownMode, 4, out, 320);
    EXPECT_TRUE(result.rejected);
    EXPECT_EQ(result.samples, 0u);
}

}  // namespace
}  // namespace corvalin::decode
