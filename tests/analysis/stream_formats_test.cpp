// The byte totals, the audio offset table and both format headers.

#include "analysis/stream_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvalin {
namespace {

// Builds an index in which the size is the only thing that varies: the offset is always 100, the
// timestamp 0, and flags is ORed into each size as the scan stores it. The flag bits must lie
// above the 24 size bits, or they would change the sizes.
std::vector<TagEntry> sized(const std::vector<uint32_t>& sizes, uint32_t flags = 0) {
    std::vector<TagEntry> entries;
    for (uint32_t size : sizes) entries.push_back({100, size | flags, 0});
    return entries;
}

// Compares raw bytes rather than fields, so a check over a whole struct also covers a field added
// to it later. A size of 0 counts as all zero.
bool allZero(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i]) return false;
    return true;
}

// The key frame flag shares a word with the size, so the sum has to mask it off. With the flag set
// on all three entries, 100 + 0 + 16777215 must still give 16777315. The largest 24-bit size shows
// that the mask cuts no size bit, and an empty index gives 0.
TEST(VideoBytes, CountsSizeBitsOnly) {
    EXPECT_EQ(totalVideoBytes({}), 0u);
    EXPECT_EQ(totalVideoBytes(sized({100, 0, 0xFFFFFF}, KeyFrameFlag)), 100u + 0xFFFFFFu);
}

struct VideoHeaderCase {
    const char* name;
    CodecKind codec;
    int32_t width;
    int32_t height;
    // The four-character code as a little-endian number: 0x31564C46 is stored as 46 4C 56 31,
    // which reads "FLV1".
    uint32_t compression;
    // Width x height x 4, for example 352 x 288 x 4 = 405504, and 0 when either side is 0.
    uint32_t sizeImage;
};
// GoogleTest prints the case by its name rather than as a dump of its bytes.
void PrintTo(const VideoHeaderCase& c, std::ostream* out) { *out << c.name; }

class VideoHeader : public testing::TestWithParam<VideoHeaderCase> {};

// Checks each field of the header, so the ones that do not depend on the codec or size are held to
// their constants in every case, VideoNone included.
TEST_P(VideoHeader, FieldsFollowCodecAndSize) {
    const VideoHeaderCase& c = GetParam();
    const BITMAPINFOHEADER h = videoFormatHeader(c.codec, c.width, c.height);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, c.compression);
    // The size counts 4 bytes a pixel although biBitCount says 24, so it cannot be derived from
    // the bit count.
    EXPECT_EQ(h.biSizeImage, c.sizeImage);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
}

// 65535 x 65535 is 0xFFFE0001; times 4 that is 0x3FFF80004, of which 32 bits keep 0xFFF80004.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoHeader,
    testing::Values(
        VideoHeaderCase{"NoVideo", VideoNone, 0, 0, 0, 0},
        VideoHeaderCase{"H263Cif", VideoH263, 352, 288, 0x31564C46, 405504},
        VideoHeaderCase{"Vp6", VideoVp6, 320, 240, 0x46365056, 307200},
        VideoHeaderCase{"Vp6AlphaPlainCode", VideoVp6Alpha, 640, 480, 0x46365056, 1228800},
        // FSV1, the code ffmpeg's AVI reader knows, and FSV2 after it
        VideoHeaderCase{"Screen", VideoScreen, 128, 128, 0x31565346, 65536},
        VideoHeaderCase{"Screen2", VideoScreen2, 0, 0, 0x32565346, 0},
        VideoHeaderCase{"HeightOnly", VideoH263, 0, 96, 0x31564C46, 0},
        // the product is taken modulo 2^32
        VideoHeaderCase{"ProductWraps", VideoH263, 65535, 65535, 0x31564C46, 0xFFF80004}),
    [](const testing::TestParamInfo<VideoHeaderCase>& info) {
        // GoogleTest accepts only unique names of letters, digits and underscores here, so a new
        // case's name must have no spaces.
        return std::string(info.param.name);
    });

// Looks at the bytes in memory, where biCompression stands at offset 16 after three 4-byte and two
// 2-byte fields. A code built in the wrong byte order would read "1VLF".
TEST(VideoHeader, FourCharacterCodesAreInReadingOrder) {
    const BITMAPINFOHEADER h263 = videoFormatHeader(VideoH263, 16, 16);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&h263) + 16, "FLV1", 4), 0);
    const BITMAPINFOHEADER vp6 = videoFormatHeader(VideoVp6, 16, 16);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&vp6) + 16, "VP6F", 4), 0);
}

TEST(AudioTotals, OffsetsSumTheEarlierTags) {
    FlvFileData data;
    data.audioTags = sized({4096, 4096, 2048});
    fillAudioTotals(data);
    // One start per tag, each the sum of the sizes before it. The end of the last tag, 10240, is
    // not in the table but in audioBytes.
    EXPECT_EQ(data.audioTagStart, (std::vector<uint64_t>{0, 4096, 8192}));
    EXPECT_EQ(data.audioBytes, 10240u);
    EXPECT_EQ(data.maxAudioTagSize, 4096u);

    FlvFileData none;
    fillAudioTotals(none);
    EXPECT_TRUE(none.audioTagStart.empty());
    EXPECT_EQ(none.audioBytes, 0u);
    EXPECT_EQ(none.maxAudioTagSize, 0u);
}

// Makes data an MP3 record with audioBytes, the number of frames and the
// largest tag set.
void makeMp3(FlvFileData& data, uint64_t audioBytes, size_t frameCount, uint32_t maxAudioTagSize) {
    // The frames are value-initialised and audioTags stays empty: the MP3 cases depend on the
    // number of frames and the totals, not on what any frame holds.
    data.audioCodec = AudioMp3;
    data.audioBytes = audioBytes;
    data.mp3Frames.resize(frameCount);
    data.maxAudioTagSize = maxAudioTagSize;
}

TEST(AudioHeader, Mp3AtFullRate) {
    FlvFileData data;
    makeMp3(data, 417000, 1000, 4096);
    // The call also writes audioIsMp3 and samplesPerMp3Frame into the record, which is why data is
    // checked along with the returned header.
    const AudioFormat f = audioFormatHeader(data, {44100, 16, 2});
    EXPECT_EQ(data.audioIsMp3, 1);
    EXPECT_EQ(data.samplesPerMp3Frame, 1152u);
    EXPECT_EQ(f.wfx.wFormatTag, 0x55);
    EXPECT_EQ(f.wfx.nChannels, 2);
    EXPECT_EQ(f.wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, 15963u);  // 15963.28
    // The largest tag rounded up to whole frames of 1152: 4096 needs 4 of them, 4608. nBlockSize
    // below keeps the 4096 unrounded.
    EXPECT_EQ(f.wfx.nBlockAlign, 4608);
    EXPECT_EQ(f.wfx.wBitsPerSample, 0);
    // The bytes that follow the WAVEFORMATEX part: wID, fdwFlags, nBlockSize, nFramesPerBlock and
    // nCodecDelay take 2 + 4 + 2 + 2 + 2.
    EXPECT_EQ(f.wfx.cbSize, 12);
    EXPECT_EQ(f.wID, 1);
    EXPECT_EQ(f.fdwFlags, 0u);
    EXPECT_EQ(f.nBlockSize, 4096);
    EXPECT_EQ(f.nFramesPerBlock, 1);
    EXPECT_EQ(f.nCodecDelay, 0);
}

TEST(AudioHeader, Mp3AverageRateRoundsHalvesUp) {
    FlvFileData data;
    makeMp3(data, 104000, 500, 208);
    // 104000 bytes x 22050 / (500 frames x 576 samples) is 7962.5, a half that truncation or
    // rounding to even would turn into 7962.
    const AudioFormat f = audioFormatHeader(data, {22050, 16, 1});
    EXPECT_EQ(data.samplesPerMp3Frame, 576u);
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, 7963u);  // exactly 7962.5
}

TEST(AudioHeader, Mp3SamplesPerFrameByRate) {
    for (uint32_t rate : {5512u, 11025u, 22050u, 44100u}) {
        FlvFileData data;
        makeMp3(data, 1000, 1, 100);
        audioFormatHeader(data, {rate, 16, 1});
        // Rates below 32000 Hz have 576 samples in a frame, the others 1152.
        EXPECT_EQ(data.samplesPerMp3Frame, rate < 32000 ? 576u : 1152u) << rate;
    }
}

// Without frames there is no playing time to divide by, so the rate is 0 even though there are
// 5000 audio bytes. The block fields need no frames: 1153 bytes still round up to 2 x 1152.
TEST(AudioHeader, Mp3WithoutFramesHasNoAverageRate) {
    FlvFileData data;
    makeMp3(data, 5000, 0, 1153);
    const AudioFormat f = audioFormatHeader(data, {44100, 16, 2});
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, 0u);
    EXPECT_EQ(f.wfx.nBlockAlign, 2304);
    EXPECT_EQ(f.nBlockSize, 1153);
}

TEST(AudioHeader, Mp3AverageRateKeepsLow32Bits) {
    // 2^40 + 1000003 bytes in one 1152-sample frame at 44100 Hz give
    // 42090717782164.84 bytes per second; the low 32 bits of 42090717782165
    // are 38281365.
    FlvFileData data;
    // The cast comes before the shift because a 32-bit value cannot be shifted by 40. Bytes times
    // rate is about 4.8 x 10^16, so the calculation has to be wide and only its result cut to 32
    // bits.
    makeMp3(data, (uint64_t(1) << 40) + 1000003, 1, 100);
    const AudioFormat f = audioFormatHeader(data, {44100, 16, 2});
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, 38281365u);
}

struct BlockCase {
    uint32_t maxAudioTagSize;
    uint16_t blockAlign;
    uint16_t blockSize;
};
void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << "largest tag " << c.maxAudioTagSize << " bytes";
}
std::string blockCaseName(const testing::TestParamInfo<BlockCase>& info) {
    // The size alone names the case, so two cases with the same largest tag would clash.
    return "LargestTag" + std::to_string(info.param.maxAudioTagSize);
}

class Mp3Block : public testing::TestWithParam<BlockCase> {};

// Bytes and frame count stay fixed, leaving the largest tag as the only input that varies. A size
// of 0 gives a block of 0, not one frame.
TEST_P(Mp3Block, RoundsUpToWholeFrames) {
    const BlockCase& c = GetParam();
    FlvFileData data;
    makeMp3(data, 1000, 1, c.maxAudioTagSize);
    const AudioFormat f = audioFormatHeader(data, {44100, 16, 2});
    EXPECT_EQ(f.wfx.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nBlockSize, c.blockSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp3Block,
                         testing::Values(BlockCase{0, 0, 0}, BlockCase{1, 1152, 1},
                                         BlockCase{1152, 1152, 1152}, BlockCase{1153, 2304, 1153},
                                         BlockCase{4096, 4608, 4096},
                                         // both keep their low 16 bits: 70272 and 70000
                                         BlockCase{70000, 4736, 4464}),
                         blockCaseName);

// blockAlign is channels x bits / 8 and avgBytesPerSec is the rate times that: 44100 Hz, 16-bit
// stereo gives 4 and 176400.
struct PcmCase {
    AudioProperties audio;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
};
void PrintTo(const PcmCase& c, std::ostream* out) {
    *out << c.audio.sampleRate << " Hz, " << c.audio.bitsPerSample << "-bit, "
         << c.audio.channelCount << (c.audio.channelCount == 1 ? " channel" : " channels");
}
std::string pcmCaseName(const testing::TestParamInfo<PcmCase>& info) {
    const AudioProperties& audio = info.param.audio;
    return std::to_string(audio.sampleRate) + "Hz" + std::to_string(audio.bitsPerSample) + "Bit" +
           std::to_string(audio.channelCount) + "Channels";
}

class PcmHeader : public testing::TestWithParam<PcmCase> {};

TEST_P(PcmHeader, WholeSampleBlocks) {
    const PcmCase& c = GetParam();
    FlvFileData data;
    data.audioCodec = AudioPcm;
    // A value that neither outcome would leave, so the check for 0 proves that the field is
    // written and not just left alone.
    data.audioIsMp3 = 7;  // PCM writes 0 here
    const AudioFormat f = audioFormatHeader(data, c.audio);
    EXPECT_EQ(data.audioIsMp3, 0);
    EXPECT_EQ(data.samplesPerMp3Frame, 0u);
    EXPECT_EQ(f.wfx.wFormatTag, 1);
    EXPECT_EQ(f.wfx.nChannels, c.audio.channelCount);
    EXPECT_EQ(f.wfx.nSamplesPerSec, c.audio.sampleRate);
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, c.avgBytesPerSec);
    EXPECT_EQ(f.wfx.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.wfx.wBitsPerSample, c.audio.bitsPerSample);
    EXPECT_EQ(f.wfx.cbSize, 0);
    // The MP3 fields behind the WAVEFORMATEX part must be zero for PCM, even though cbSize 0
    // already says that nothing follows.
    EXPECT_TRUE(allZero(reinterpret_cast<const uint8_t*>(&f) + sizeof(WAVEFORMATEX), 12));
}

INSTANTIATE_TEST_SUITE_P(Cases, PcmHeader,
                         testing::Values(PcmCase{{44100, 16, 2}, 176400, 4},
                                         PcmCase{{5512, 8, 1}, 5512, 1},
                                         PcmCase{{22050, 16, 1}, 44100, 2},
                                         PcmCase{{11025, 8, 2}, 22050, 2}),
                         pcmCaseName);

// The record holds frames, bytes and a largest tag, so zeros here show that the codec alone
// decides. Open still serves ADPCM and Nellymoser as 16-bit PCM; that header does not come from
// this call with the file's own codec.
TEST(AudioHeader, CodecsNotServedLeaveZeros) {
    for (CodecKind codec : {AudioNone, AudioAdpcm, AudioNellymoser, AudioNellymoser8kMono}) {
        FlvFileData data;
        data.audioCodec = codec;
        data.mp3Frames.resize(3);
        data.audioBytes = 1000;
        data.maxAudioTagSize = 500;
        const AudioFormat f = audioFormatHeader(data, {44100, 16, 2});
        EXPECT_TRUE(allZero(&f, sizeof f)) << codec;
        EXPECT_EQ(data.audioIsMp3, 0) << codec;
        EXPECT_EQ(data.samplesPerMp3Frame, 0u) << codec;
    }
}

}  // namespace
}  // namespace corvalin
