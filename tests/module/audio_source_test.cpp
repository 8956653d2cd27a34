#include "sources/audio_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/counted_object.h"
#include "patterned_file.h"
#include "sample_reads.h"

namespace corvalin::test {
namespace {

constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

void makePcm(FlvFileData& data, uint16_t blockAlign, uint32_t sampleRate) {
    data.audioCodec = AudioPcm;
    data.audioIsMp3 = 0;
    WAVEFORMATEX& format = data.audioFormat.wfx;
    format.wFormatTag = format_constants::WaveFormatPcm;
    format.nChannels = blockAlign >= 2 ? 2 : 1;
    format.nSamplesPerSec = sampleRate;
    format.nAvgBytesPerSec = sampleRate * blockAlign;
    format.nBlockAlign = blockAlign;
    format.wBitsPerSample = 16;
}

void makeMp3(FlvFileData& data, uint32_t sampleRate, uint16_t blockAlign) {
    data.audioCodec = AudioMp3;
    data.audioIsMp3 = 1;
    data.samplesPerMp3Frame = sampleRate < 32000 ? 576 : 1152;
    WAVEFORMATEX& format = data.audioFormat.wfx;
    format.wFormatTag = format_constants::WaveFormatMpegLayer3;
    format.nChannels = 2;
    format.nSamplesPerSec = sampleRate;
    format.nBlockAlign = blockAlign;
    format.cbSize = format_constants::MpegLayer3ExtraBytes;
}

class AudioSource {
public:
    explicit AudioSource(FlvFileData& data) {
        EXPECT_TRUE(handOut<FlvAudioSource>(&audio.table, &data));
        stream = as<Xsts>(audio.table);
    }
    Held<Xads> audio;
    Xsts* stream = nullptr;
};

struct PcmCase {
    const char* what;
    int64_t start;
    uint32_t count;
    uint32_t samples;
    uint64_t fileOffset;  // where the delivered bytes come from
};

// Tags of 4096, 4096 and 2048 bytes of 16-bit stereo: audioTagStart 0, 4096,
// 8192 and 10240 bytes, 2560 blocks in all.
TEST(PcmAudio, ReadsWholeBlocksFromTheOneTagThatHoldsTheStart) {
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {4096, 4096, 2048});
    const uint64_t tag1 = file.data.audioTags[1].payloadOffset;
    const uint64_t tag2 = file.data.audioTags[2].payloadOffset;
    AudioSource source(file.data);
    const PcmCase cases[] = {
        {"inside tag 1, up to its end", 1500, 1000, 548, tag1 + 1904},
        {"all of tag 1, no further", 1024, 5000, 1024, tag1},
        {"the first block", 0, 1, 1, 1000},
        {"the last block", 2559, 10, 1, tag2 + 2044},
        {"fewer than remain", 1100, 3, 3, tag1 + 304},
    };
    for (const PcmCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(source.stream, c.start, c.count);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.samples, c.samples);
        EXPECT_EQ(r.bytes, c.samples * 4);
        EXPECT_EQ(r.delivered, patternBytes(c.fileOffset, c.samples * 4));
    }
}

TEST(PcmAudio, OutsideTheStreamIsTheEndOfStreamAnswer) {
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {4096, 4096, 2048});
    AudioSource source(file.data);
    // 2560 is exactly audioBytes; the last two make 4 x start overflow 64 bits.
    for (int64_t start :
         {int64_t(2560), int64_t(2561), int64_t(-1), Int64Min, Int64Max, Int64Max / 4 + 1}) {
        file.park();
        const Read r = read(source.stream, start, 10);
        EXPECT_TRUE(r.result) << start;
        EXPECT_EQ(r.bytes, 0u) << start;
        EXPECT_EQ(r.samples, 0u) << start;
        EXPECT_TRUE(file.parked()) << start;
    }
}

TEST(PcmAudio, WalksBackFromAGuessThatOvershoots) {
    // Start 1000 is byte 4000: the proportional guess is tag 1, which starts
    // at 8000, so the walk goes back to tag 0.
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {8000, 100, 100});
    AudioSource source(file.data);
    const Read r = read(source.stream, 1000, 5000);
    EXPECT_EQ(r.samples, 1000u);
    EXPECT_EQ(r.delivered, patternBytes(1000 + 4000, 4000));
}

TEST(PcmAudio, WalksForwardOverEmptyTags) {
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {8, 0, 0, 0, 8});
    AudioSource source(file.data);
    const Read r = read(source.stream, 2, 10);
    EXPECT_EQ(r.samples, 2u);
    EXPECT_EQ(r.delivered, patternBytes(file.data.audioTags[4].payloadOffset, 8));
}

// Less than a block left in a tag: the read is the one block that begins
// there, gathered across the tags that follow it.
TEST(PcmAudio, ABlockThatRunsPastItsTagIsGatheredFromTheNextTags) {
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {10, 1, 0, 2, 9});  // block 2 is bytes 8..9, 10 and 11..11
    const std::vector<TagEntry>& tags = file.data.audioTags;
    AudioSource source(file.data);
    const Read whole = read(source.stream, 1, 10);
    EXPECT_EQ(whole.samples, 1u) << "the block at 4 is whole, the one at 8 is not";
    const Read gathered = read(source.stream, 2, 10);
    EXPECT_TRUE(gathered.result);
    EXPECT_EQ(gathered.samples, 1u);
    EXPECT_EQ(gathered.bytes, 4u);
    EXPECT_EQ(gathered.delivered, concat({patternBytes(tags[0].payloadOffset + 8, 2),
                                          patternBytes(tags[1].payloadOffset, 1),
                                          patternBytes(tags[3].payloadOffset, 1)}));
    const Read next = read(source.stream, 3, 10);  // byte 12 is byte 1 of tag 3
    EXPECT_EQ(next.samples, 1u);
    EXPECT_EQ(next.delivered, concat({patternBytes(tags[3].payloadOffset + 1, 1),
                                      patternBytes(tags[4].payloadOffset, 3)}));
    const Read rest = read(source.stream, 4, 10);
    EXPECT_EQ(rest.samples, 1u) << "22 bytes make 5 blocks; the last 2 bytes are never delivered";
    EXPECT_EQ(rest.delivered, patternBytes(tags[4].payloadOffset + 3, 4));
    EXPECT_EQ(read(source.stream, 5, 10).samples, 0u);

    // The question, a buffer a byte too small, and a count of 0 touch no file.
    file.park();
    expectSizeAndRefusal(source.stream, 2, 4410, 4, 1);
    expectCountOfZeroReadsNothing(source.stream, 2);
    EXPECT_TRUE(file.parked());
}

// The file was cut after open: the part of the block that no longer arrives
// is zeroed, not left as the host's bytes.
TEST(PcmAudio, AGatheredBlockCutShortByTheFileIsZeroFilled) {
    // Tag 0 is bytes 1000..2000, tag 1 bytes 2016..2018; the file ends at 2017.
    PatternedFile file(2017);
    makePcm(file.data, 4, 22050);
    addAudioTags(file.data, {1001, 3});
    AudioSource source(file.data);
    const Read r = read(source.stream, 250, 22050);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.samples, 1u);
    EXPECT_EQ(r.delivered, concat({patternBytes(2000, 1), patternBytes(2016, 1), Bytes(2, 0)}));
}

struct JoinedCase {
    const char* what;
    uint16_t blockAlign;
    std::vector<uint32_t> tagSizes;
};

// Reads that each start where the last one ended, whatever counts they ask
// for, cover the stream once: every read inside it answers at least one
// sample, the question with a null buffer answers what the read delivers,
// and the bytes are the payloads joined, up to the last whole block. The
// host reads many samples at a time and takes a read of no samples for the
// end of the stream, so a single one would cut the sound short.
TEST(PcmAudio, ReadsInAnyCountsCoverTheJoinedPayloadsOnce) {
    // 1001, 3, 4097, 1, ... bytes is what writers that cut PCM by time make.
    std::vector<uint32_t> byTime;
    for (int i = 0; i < 6; ++i) byTime.insert(byTime.end(), {1001, 3, 4097, 1});
    const JoinedCase cases[] = {
        {"8-bit mono, tags of odd sizes and empty ones", 1, {1, 2, 3, 0, 5, 0, 0, 4410}},
        {"16-bit stereo, whole blocks", 4, {4096, 4096, 2048}},
        {"16-bit stereo, tags cut by time", 4, byTime},
        {"16-bit stereo, tags of 1, 2 and 3 bytes", 4, {1, 2, 3, 1, 1, 3, 2, 2, 1, 3, 5, 1}},
        {"16-bit stereo, empty tags between", 4, {0, 6, 0, 0, 2, 0, 3, 0, 0, 0, 5, 0}},
        {"16-bit stereo, a final incomplete block", 4, {8, 1, 2, 5, 3}},
    };
    for (const JoinedCase& c : cases) {
        PatternedFile file;
        makePcm(file.data, c.blockAlign, 22050);
        addAudioTags(file.data, c.tagSizes);
        Bytes joined;
        for (const TagEntry& tag : file.data.audioTags)
            joined = concat({joined, patternBytes(tag.payloadOffset, tag.size())});
        AudioSource source(file.data);
        StreamDescription info{};
        source.stream->getStreamInfo(info);
        const int64_t sampleCount = int64_t(joined.size() / c.blockAlign);
        ASSERT_EQ(info.sampleCount, sampleCount) << c.what;
        joined.resize(size_t(sampleCount) * c.blockAlign);

        for (uint32_t count : {1u, 7u, 4410u, uint32_t(sampleCount)}) {
            SCOPED_TRACE(std::string(c.what) + ", count " + std::to_string(count));
            Bytes delivered;
            int64_t start = 0;
            while (start < sampleCount) {
                uint32_t bytes = 0, samples = 0;
                ASSERT_TRUE(source.stream->readSamples(start, count, nullptr, 0, &bytes, &samples));
                ASSERT_GE(samples, 1u) << "sample " << start << " is inside the stream";
                ASSERT_EQ(bytes, samples * c.blockAlign);
                const Read r = read(source.stream, start, count, bytes);
                ASSERT_TRUE(r.result) << start;
                ASSERT_EQ(r.samples, samples) << start;
                ASSERT_EQ(r.bytes, bytes) << start;
                delivered = concat({delivered, r.delivered});
                start += samples;
            }
            EXPECT_EQ(start, sampleCount);
            EXPECT_EQ(delivered, joined);
            EXPECT_EQ(read(source.stream, start, count).samples, 0u) << "the end of the stream";
        }
    }
}

TEST(PcmAudio, CountsComeFirstAndTheBufferIsCheckedLast) {
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {4096, 4096, 2048});
    AudioSource source(file.data);
    file.park();
    expectSizeAndRefusal(source.stream, 1500, 1000, 2192, 548);
    expectCountOfZeroReadsNothing(source.stream, 0);
    EXPECT_TRUE(file.parked());
}

TEST(PcmAudio, StreamInfoCountsBlocksAndLeavesTheHostsFlags) {
    PatternedFile file;
    makePcm(file.data, 4, 44100);
    addAudioTags(file.data, {4096, 4096, 2050});
    AudioSource source(file.data);
    StreamDescriptionV2 info;
    std::memset(&info, 0xCD, sizeof info);
    as<Xst2>(source.audio.table)->getStreamInfoV2(info);
    EXPECT_EQ(info.info.rateNumerator, 176400u);
    EXPECT_EQ(info.info.rateDenominator, 4u);
    EXPECT_EQ(info.info.sampleCount, 10242 / 4);
    EXPECT_EQ(info.streamFlags, 0xCDCDCDCDu);
    EXPECT_EQ(info.codecHint, 0xCDCDCDCDu);
    for (uint8_t b : info.info.hostReserved) EXPECT_EQ(b, 0xCD);
    EXPECT_EQ(source.stream->getFormatSize(), 18);
    EXPECT_EQ(source.stream->getFormat(), &file.data.audioFormat);
}

TEST(PcmAudio, EmptyPayloadsMakeAnEmptyStream) {
    PatternedFile file;
    makePcm(file.data, 2, 22050);
    addAudioTags(file.data, {0, 0, 0});
    AudioSource source(file.data);
    StreamDescription info{};
    source.stream->getStreamInfo(info);
    EXPECT_EQ(info.sampleCount, 0);
    for (int64_t start : {0, 1, -1}) {
        const Read r = read(source.stream, start, 100);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.samples, 0u);
    }
}

TEST(PcmAudio, ABlockSizeOfZeroServesNothingAndDividesByNothing) {
    PatternedFile file;
    makePcm(file.data, 0, 22050);
    addAudioTags(file.data, {100});
    AudioSource source(file.data);
    StreamDescription info{};
    source.stream->getStreamInfo(info);
    EXPECT_EQ(info.sampleCount, 0);
    const Read r = read(source.stream, 0, 100);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.samples, 0u);
}

class Mp3Audio : public ::testing::Test {
protected:
    // Two tags: the first holds frames of 417 and 418 bytes, the second one
    // frame of 417 bytes after a byte the splitter assigned to no frame.
    void SetUp() override {
        makeMp3(file.data, 44100, 1152);
        addAudioTags(file.data, {835, 418});
        file.data.mp3Frames = {{0, 0, 417}, {0, 417, 418}, {1, 1, 417}};
    }
    PatternedFile file;
};

TEST_F(Mp3Audio, EachReadIsOneWholeFrame) {
    AudioSource source(file.data);
    const uint64_t tag0 = file.data.audioTags[0].payloadOffset;
    const uint64_t tag1 = file.data.audioTags[1].payloadOffset;
    const struct {
        int64_t start;
        uint32_t count;
        uint64_t offset;
        uint32_t length;
    } cases[] = {{0, 1, tag0, 417}, {1, 0, tag0 + 417, 418}, {2, 1000, tag1 + 1, 417}};
    for (const auto& c : cases) {
        const Read r = read(source.stream, c.start, c.count);
        EXPECT_TRUE(r.result) << c.start;
        EXPECT_EQ(r.samples, 1u) << c.start;
        EXPECT_EQ(r.bytes, c.length) << c.start;
        EXPECT_EQ(r.delivered, patternBytes(c.offset, c.length)) << c.start;
    }
}

TEST_F(Mp3Audio, NullBufferShortBufferAndOutOfRange) {
    AudioSource source(file.data);
    file.park();
    expectSizeAndRefusal(source.stream, 1, 1, 418, 1);
    uint32_t bytes = 0, samples = 0;
    Bytes small(417, 0xEE);
    for (int64_t start : {int64_t(3), int64_t(-1), Int64Min, Int64Max, int64_t(1) << 32}) {
        EXPECT_TRUE(source.stream->readSamples(start, 1, small.data(), 417, &bytes, &samples));
        EXPECT_EQ(bytes, 0u) << start;
        EXPECT_EQ(samples, 0u) << start;
    }
    EXPECT_TRUE(file.parked());
}

// A frame that runs on past its tag is gathered from the next tags with
// bytes; what the file no longer holds (it was cut after open) is zeroed.
TEST(Mp3GatheredFrame, FromTheNextTagsAndZeroFilledWhereTheFileEnds) {
    // Tag 0 is bytes 1000..1300, tag 1 is empty, tag 2 bytes 1330..1447;
    // the file ends at 1397, 50 bytes short of the frame's end.
    PatternedFile file(1397);
    makeMp3(file.data, 44100, 1152);
    addAudioTags(file.data, {300, 0, 117});
    file.data.mp3Frames = {{0, 0, 417}};
    AudioSource source(file.data);
    expectSizeAndRefusal(source.stream, 0, 1, 417, 1);
    const Read r = read(source.stream, 0, 1);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.delivered, concat({patternBytes(1000, 300), patternBytes(1330, 67), Bytes(50, 0)}));
}

TEST_F(Mp3Audio, StreamInfoIsFramesPerSecondAndV2SaysMp3) {
    AudioSource source(file.data);
    StreamDescriptionV2 info;
    std::memset(&info, 0xCD, sizeof info);
    as<Xst2>(source.audio.table)->getStreamInfoV2(info);
    EXPECT_EQ(info.info.rateNumerator, 44100u);
    EXPECT_EQ(info.info.rateDenominator, 1152u);
    EXPECT_EQ(info.info.sampleCount, 3);
    EXPECT_EQ(info.streamFlags, 1u);
    EXPECT_EQ(info.codecHint, 0xCDCDCDCDu) << "the host's word after the flags is not ours";
    EXPECT_EQ(source.stream->getFormatSize(), 30);
}

TEST(Mp3Rate, FollowsBlockAlignOrFallsBackToTheFrameRate) {
    const struct {
        uint32_t sampleRate;
        uint16_t blockAlign;
        uint32_t numerator, denominator;
    } cases[] = {
        {44100, 1152, 44100, 1152},
        {22050, 1152, 44100, 1152},  // 576 samples per frame, two frames per block
        {44100, 4608, 4 * 44100, 4608},
        {44100, 4736, 44100, 1152},  // the 16-bit field wrapped for a tag of 70000 bytes
        {22050, 0, 22050, 576},      // every tag empty
        {11025, 864, 11025, 576},    // not a whole number of frames
    };
    for (const auto& c : cases) {
        PatternedFile file;
        makeMp3(file.data, c.sampleRate, c.blockAlign);
        addAudioTags(file.data, {100});
        AudioSource source(file.data);
        StreamDescription info{};
        source.stream->getStreamInfo(info);
        EXPECT_EQ(info.rateNumerator, c.numerator) << c.sampleRate << " " << c.blockAlign;
        EXPECT_EQ(info.rateDenominator, c.denominator) << c.sampleRate << " " << c.blockAlign;
    }
}

TEST_F(Mp3Audio, FindInterfaceReachesAllThreeTablesAndNothingElse) {
    AudioSource source(file.data);
    Xads* audio = source.audio.table;
    Xst2* second = as<Xst2>(audio);
    Xsts* stream = source.stream;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(stream, nullptr);
    for (Xunk* table :
         {static_cast<Xunk*>(audio), static_cast<Xunk*>(second), static_cast<Xunk*>(stream)}) {
        EXPECT_EQ(table->findInterface(Xads::id), audio);
        EXPECT_EQ(table->findInterface(Xst2::id), second);
        EXPECT_EQ(table->findInterface(Xsts::id), stream);
        EXPECT_EQ(table->findInterface(Xunk::id), stream) << "Xunk is the primary table";
        EXPECT_EQ(table->findInterface(Xvds::id), nullptr);
        EXPECT_EQ(table->findInterface(Xifl::id), nullptr);
    }
    EXPECT_EQ(second->addRef(), 2) << "lookups take no reference";
    EXPECT_EQ(audio->addRef(), 3);
    EXPECT_EQ(stream->release(), 2);
    EXPECT_EQ(second->release(), 1);
}

// The host's tables, then corvalin's own (Cdmg), then the record.
TEST_F(Mp3Audio, LayoutIsPrimaryTableCountTheTablesThenTheRecord) {
    AudioSource source(file.data);
    const char* start = reinterpret_cast<const char*>(source.stream);
    const auto offsetOf = [&](const void* table) {
        return reinterpret_cast<const char*>(table) - start;
    };
    EXPECT_EQ(offsetOf(as<Xst2>(source.audio.table)), ptrdiff_t(2 * sizeof(void*)));
    EXPECT_EQ(offsetOf(source.audio.table), ptrdiff_t(3 * sizeof(void*)));
    EXPECT_EQ(offsetOf(as<Cdmg>(source.audio.table)), ptrdiff_t(4 * sizeof(void*)));
    const FlvFileData* record;
    std::memcpy(&record, start + 5 * sizeof(void*), sizeof record);
    EXPECT_EQ(record, &file.data) << "the own data follows the last table";
}

TEST_F(Mp3Audio, AudioInfoTouchesNothing) {
    AudioSource source(file.data);
    Bytes hostRecord(64, 0xCD);
    source.audio->getAudioInfo(hostRecord.data());
    EXPECT_EQ(hostRecord, Bytes(64, 0xCD));
    source.audio->getAudioInfo(nullptr);
}

}  // namespace
}  // namespace corvalin::test
