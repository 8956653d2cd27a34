/*
 * Checks how Speex packets are cut into frames, how runs of bits are copied, how a comment packet
 * is told from sound, and how samples are counted from packet to packet. Test packets are written
 * as lists of Parts that packet() joins bit by bit. The head and body helpers take their widths
 * from two tables of frame sizes, so the expected positions can be added up from the same numbers.
 * One table of cases drives the walk through a single parameterised test.
 */
#include "codec/sound_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/flv_writer.h"

namespace corvalin::codec {
namespace {

using test::BitWriter;
using test::Bytes;

// The parts of a Speex packet, most significant bit first.
struct Part {
    uint32_t value;
    // May be more than 32, which stands for a long run of zeros with the value in its last 32
    // bits, or 0, which adds nothing.
    unsigned bits;
};
Bytes packet(std::initializer_list<Part> parts) {
    BitWriter writer;
    for (const Part& part : parts) {
        // Writes at most 32 bits at a time, zeros first and the value in the last piece. The body
        // of narrowband mode 8 has 79 - 5 = 74 bits and goes out as 32, 32 and 10. A body of width
        // 0, as mode 0 has, skips the loop.
        for (unsigned left = part.bits; left > 0;) {
            const unsigned now = left > 32 ? 32 : left;
            writer.put(left > 32 ? 0 : part.value, now);
            left -= now;
        }
    }
    return writer.finish();
}
// A narrowband frame of mode, its body zero: the layer flag 0, the 4-bit
// mode, then the mode's bits.
constexpr uint32_t NarrowbandBits[9] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
// The layer flag is the top bit of the five and stays 0 for any mode up to 15: mode 3 is 00011.
Part narrowbandHead(uint32_t mode) { return {mode, 5}; }
// The table counts the whole frame, so the 5 bits of the head come off: 160 - 5 = 155 for mode 3.
// The mode must be 0 to 8; rows with an unknown mode write their parts by hand.
Part narrowbandBody(uint32_t mode) { return {0, NarrowbandBits[mode] - 5}; }
// A layer above it: the flag 1, the 3-bit mode, then the mode's bits.
constexpr uint32_t LayerBits[5] = {4, 36, 112, 192, 352};
// The 8 sets the flag in front of the 3-bit mode, so mode 2 is 1010.
Part layerHead(uint32_t mode) { return {8 | mode, 4}; }
Part layerBody(uint32_t mode) { return {0, LayerBits[mode] - 4}; }
// Mode 15 with the layer flag 0, so it is read in the place of a narrowband head and ends the
// packet.
constexpr Part Terminator{0xF, 5};

struct WalkCase {
    const char* what;
    SpeexMode mode;
    Bytes bytes;
    // The first bit and the length in bits of each frame, in packet order.
    std::vector<SpeexFrame> frames;
    // Whole frames in front of the damage still count, as in the row with an unknown narrowband
    // mode. A frame whose own layer is bad or that is cut off is not listed.
    bool damaged;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// its raw bytes, so it has to stay in the namespace of WalkCase.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.what; }

class SpeexWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(SpeexWalk, FindsTheFramesAsTheDecoderReadsThem) {
    const WalkCase& c = GetParam();
    SpeexFrameWalk walk(c.bytes.data(), uint32_t(c.bytes.size()), c.mode);
    std::vector<SpeexFrame> found;
    for (SpeexFrame frame{}; walk.next(frame);) found.push_back(frame);
    EXPECT_EQ(found, c.frames);
    // Asked only after next has returned false, since the damage may lie behind frames that were
    // read well.
    EXPECT_EQ(walk.damaged(), c.damaged);
    // The shortcut that only counts has to agree with the frame-by-frame walk on each packet.
    const SpeexPacket whole = walkSpeexPacket(c.bytes.data(), uint32_t(c.bytes.size()), c.mode);
    EXPECT_EQ(whole.frames, c.frames.size());
    EXPECT_EQ(whole.damaged, c.damaged);
}

constexpr SpeexMode Nb = SpeexMode::Narrowband;
constexpr SpeexMode Wb = SpeexMode::Wideband;
constexpr SpeexMode Uwb = SpeexMode::UltraWideband;

// Positions add up from the tables. A mode 1 frame with an empty layer takes 43 + 4 = 47 bits, so
// the next starts at 47. The stereo request takes 5 + 4 + 8 = 17 bits and the frame behind it 119,
// one frame of 136. The application's request has 5 + 16 bits after its size, 30 in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeexWalk,
    testing::Values(
        WalkCase{"one narrowband frame, then the terminator",
                 Wb,
                 packet({narrowbandHead(3), narrowbandBody(3), Terminator}),
                 {{0, 160}},
                 false},
        WalkCase{"a wideband frame: its narrowband part and the layer above",
                 Wb,
                 packet({narrowbandHead(5), narrowbandBody(5), layerHead(2), layerBody(2)}),
                 {{0, 412}},
                 false},
        WalkCase{"a layer of mode 0 takes its 4 bits",
                 Wb,
                 packet({narrowbandHead(1), narrowbandBody(1), layerHead(0), narrowbandHead(1),
                         narrowbandBody(1), Terminator}),
                 {{0, 47}, {47, 43}},
                 false},
        WalkCase{"a narrowband decoder takes the layer for the next frame's",
                 Nb,
                 packet({narrowbandHead(1), narrowbandBody(1), layerHead(1), layerBody(1),
                         narrowbandHead(8), narrowbandBody(8)}),
                 {{0, 43}, {43, 36 + 79}},
                 false},
        WalkCase{"three frames and 3 bits of padding",
                 Wb,
                 packet({narrowbandHead(8),
                         narrowbandBody(8),
                         narrowbandHead(8),
                         narrowbandBody(8),
                         narrowbandHead(8),
                         narrowbandBody(8),
                         {0x3, 3}}),
                 {{0, 79}, {79, 79}, {158, 79}},
                 false},
        WalkCase{"zero bits of padding are a frame of mode 0",
                 Wb,
                 packet({narrowbandHead(1), narrowbandBody(1), {0, 5}}),
                 {{0, 43}, {43, 5}},
                 false},
        WalkCase{"a frame of mode 0 sends its header alone",
                 Wb,
                 packet({narrowbandHead(0), narrowbandHead(0), Terminator}),
                 {{0, 5}, {5, 5}},
                 false},
        WalkCase{"a stereo request in front of a frame belongs to it",
                 Wb,
                 packet({{14, 5}, {9, 4}, {0x5A, 8}, narrowbandHead(2), narrowbandBody(2)}),
                 {{0, 17 + 119}},
                 false},
        WalkCase{"an application's request of 2 bytes",
                 Wb,
                 packet({{13, 5}, {2, 4}, {0, 21}, narrowbandHead(2), narrowbandBody(2)}),
                 {{0, 30 + 119}},
                 false},
        WalkCase{"an ultra-wideband frame read by its own decoder",
                 Uwb,
                 packet({narrowbandHead(4), narrowbandBody(4), layerHead(3), layerBody(3),
                         layerHead(1), layerBody(1), Terminator}),
                 {{0, 220 + 192 + 36}},
                 false},
        WalkCase{"the terminator first", Wb, packet({Terminator, {0, 3}}), {}, false},
        WalkCase{"fewer than 5 bits after the last frame",
                 Wb,
                 packet({narrowbandHead(8), narrowbandBody(8), {0, 1}}),
                 {{0, 79}},
                 false},
        WalkCase{"a narrowband mode no decoder knows",
                 Wb,
                 packet({narrowbandHead(3), narrowbandBody(3), {10, 5}, {0, 40}}),
                 {{0, 160}},
                 true},
        WalkCase{"a layer mode no decoder knows",
                 Wb,
                 packet({narrowbandHead(3), narrowbandBody(3), {8 | 5, 4}, {0, 40}}),
                 {},
                 true},
        WalkCase{"the ultra-wideband layer knows mode 1 only",
                 Uwb,
                 packet({narrowbandHead(1),
                         narrowbandBody(1),
                         layerHead(1),
                         layerBody(1),
                         layerHead(2),
                         {0, 200}}),
                 {},
                 true},
        WalkCase{"a frame cut by the packet's end",
                 Wb,
                 packet({narrowbandHead(7), {0, 100}}),
                 {},
                 true}));

// The bits copied from any bit on to any bit on, as a slow walk over the
// bits would put them.
TEST(CopyBits, PutsEveryBitWhereAWalkOverTheBitsWould) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // 320 bits, enough for the furthest read, which ends at 16 + 200 = 216.
    Bytes from(40);
    for (uint8_t& byte : from) byte = uint8_t(random());
    // Counts bits from the top of each byte, so bit 0 is the 0x80 of the first byte.
    auto bit = [](const uint8_t* bytes, uint64_t at) {
        return (bytes[at / 8] >> (7 - at % 8)) & 1;
    };
    for (uint64_t first = 0; first < 17; ++first) {
        for (uint64_t count : {1u, 7u, 8u, 9u, 63u, 200u}) {
            for (unsigned outFirst = 0; outFirst < 8; ++outFirst) {
                // Just as many bytes as the bits touch: 7 + 9 = 16 bits need 2. Filling them with
                // ones makes it visible if a bit in front is cleared or one behind is not.
                Bytes out((outFirst + count + 7) / 8, 0xFF);
                copyBits(from.data(), first, count, out.data(), outFirst);
                for (unsigned i = 0; i < outFirst; ++i)
                    EXPECT_EQ(bit(out.data(), i), 1) << "a bit in front stays";
                for (uint64_t i = 0; i < count; ++i)
                    ASSERT_EQ(bit(out.data(), outFirst + i), bit(from.data(), first + i))
                        << first << " " << count << " " << outFirst << " bit " << i;
                for (uint64_t i = outFirst + count; i < out.size() * 8; ++i)
                    EXPECT_EQ(bit(out.data(), i), 0) << "the rest of the last byte is zero";
            }
        }
    }
}

// GStreamer's comment packet, told from the frames that may follow the
// header instead.
TEST(SpeexComment, IsAVendorTextAndAListThatThePacketHoldsWhole) {
    EXPECT_TRUE(isSpeexComment(test::speexCommentPacket().data(),
                               uint32_t(test::speexCommentPacket().size())));
    Bytes withOne = test::speexCommentPacket("vendor");
    // The text's length takes 4 bytes and "vendor" 6, so the low byte of the count of comments is
    // at 10.
    withOne[10] = 1;  // one comment of 3 bytes
    withOne.insert(withOne.end(), {3, 0, 0, 0, 'a', '=', 'b'});
    EXPECT_TRUE(isSpeexComment(withOne.data(), uint32_t(withOne.size())));
    // The comment still claims 3 bytes but only 2 are left.
    withOne.pop_back();
    EXPECT_FALSE(isSpeexComment(withOne.data(), uint32_t(withOne.size())));
    const Bytes frame = packet({narrowbandHead(3), narrowbandBody(3), Terminator});
    EXPECT_FALSE(isSpeexComment(frame.data(), uint32_t(frame.size())));
    // Too short even for the 4-byte length of the text.
    EXPECT_FALSE(isSpeexComment(frame.data(), 3));
}

// The header and comment hold no sound; where no comment follows the
// header, the next packet is sound.
TEST(SoundPacketCounter, CountsNoSoundInTheSpeexHeaderAndComment) {
    const Bytes header = test::speexHeaderPacket(8000, 0, 1);
    const Bytes comment = test::speexCommentPacket();
    // The first frame is mode 3 with a body that is not all zero: 5 + 24 + 131 = 160 bits, the
    // same length as the second.
    const Bytes frames = packet({narrowbandHead(3),
                                 {0xABCDEF, 24},
                                 {0, 131},
                                 narrowbandHead(3),
                                 narrowbandBody(3),
                                 Terminator});
    // The counter keeps state between packets, so they must be added in stream order.
    SoundPacketCounter counter(SoundCodec::Speex, 1);
    EXPECT_TRUE(counter.addPacket(header.data(), uint32_t(header.size())).header);
    EXPECT_TRUE(counter.addPacket(comment.data(), uint32_t(comment.size())).header);
    const SoundPacketCounter::Packet sound =
        counter.addPacket(frames.data(), uint32_t(frames.size()));
    EXPECT_FALSE(sound.header);
    EXPECT_EQ(sound.samples, 2u * 160) << "narrowband frames, as the header says";
    EXPECT_EQ(counter.speexMode(), SpeexMode::Narrowband);

    // The packet after the header is tested for being a comment, not skipped blindly.
    SoundPacketCounter noComment(SoundCodec::Speex, 1);
    noComment.addPacket(header.data(), uint32_t(header.size()));
    EXPECT_EQ(noComment.addPacket(frames.data(), uint32_t(frames.size())).samples, 2u * 160);

    // Without a header, a packet that begins like one later is sound.
    SoundPacketCounter plain(SoundCodec::Speex, 1);
    // With no header the frames count as 320 samples each, twice what the header gave above.
    EXPECT_EQ(plain.addPacket(frames.data(), uint32_t(frames.size())).samples, 2u * 320);
    // A header counts as one only at the start, and sound has already been added here.
    EXPECT_FALSE(plain.addPacket(header.data(), uint32_t(header.size())).header);
}

}  // namespace
}  // namespace corvalin::codec
