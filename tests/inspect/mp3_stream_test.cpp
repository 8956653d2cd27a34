// doctor's reading of the MP3 stream, walker by itself: payloads laid in a
// buffer as tags would hold them, the frames it takes, the bytes it loses,
// where it finds the frames again, and a read that fails.
#include "inspect/mp3_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "failing_source.h"
#include "support/flv_writer.h"

namespace corvalin::inspect {
namespace {

using test::Bytes;
using test::concat;

const Bytes F = test::mp3Frame(test::MpegVersion::Mpeg1, 128, 44100);  // 417 bytes
const Bytes G = test::mp3Frame(test::MpegVersion::Mpeg1, 64, 44100);   // 208 bytes

// Payloads one after another, each behind 16 bytes that stand for its tag's
// header and the trailer before it.
constexpr uint64_t TagBytes = 16;

struct Laid {
    Bytes file;
    std::vector<uint64_t> payloadAt;
};

Laid laid(const std::vector<Bytes>& payloads) {
    Laid out;
    for (const Bytes& payload : payloads) {
        out.file.resize(out.file.size() + TagBytes, 0x55);
        out.payloadAt.push_back(out.file.size());
        out.file.insert(out.file.end(), payload.begin(), payload.end());
    }
    return out;
}

// Walks the payloads from source; false where a read failed.
bool walk(const Laid& tags, const std::vector<Bytes>& payloads, ByteSource& source,
          Mp3Facts& facts) {
    ReadWindow window(source);
    Mp3StreamWalk stream(window, facts);
    for (size_t i = 0; i < payloads.size(); ++i)
        if (!stream.addTag(tags.payloadAt[i] - TagBytes, tags.payloadAt[i],
                           uint32_t(payloads[i].size())))
            return false;
    return stream.finish();
}

struct Case {
    const char* name;
    std::vector<Bytes> payloads;
    uint64_t frames;
    uint64_t lostBytes;
    uint64_t resyncs;
    uint64_t acrossTags;
    uint64_t id3Tags;
};

TEST(Mp3Stream, FramesLossesAndResyncs) {
    const Bytes stream3 = concat({F, G, F});
    const Case cases[] = {
        {"a frame in each tag", {F, G, F}, 3, 0, 0, 0, 0},
        {"frames cut by size", test::cutEvery(stream3, 100), 3, 0, 0, 3, 0},
        {"two frames in one tag", {concat({F, F})}, 2, 0, 0, 0, 0},
        // The walk resyncs on the second frame, which the stream's end confirms.
        {"garbage between two frames", {concat({F, Bytes(7, 0), F})}, 2, 7, 1, 0, 0},
        // A tag's first byte is a boundary: the next tag's frame is taken at
        // once, where the walk finds the frames again.
        {"garbage at a tag's end", {concat({F, Bytes(7, 0)}), F}, 2, 7, 1, 0, 0},
        {"an ID3v2 tag between frames", {concat({F, test::id3v2Tag(40), F})}, 2, 0, 0, 0, 1},
        {"a frame cut by the stream's end",
         {concat({F, Bytes(F.begin(), F.begin() + 100)})},
         1,
         100,
         0,
         0,
         0},
        {"no frame at all", {Bytes(300, 0x11)}, 0, 300, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Laid tags = laid(c.payloads);
        MemorySource source(tags.file.data(), tags.file.size());
        Mp3Facts facts;
        ASSERT_TRUE(walk(tags, c.payloads, source, facts));
        EXPECT_EQ(facts.frames, c.frames);
        EXPECT_EQ(facts.lostBytes, c.lostBytes);
        EXPECT_EQ(facts.resyncs.count, c.resyncs);
        EXPECT_EQ(facts.acrossTags.count, c.acrossTags);
        EXPECT_EQ(facts.id3Tags.count, c.id3Tags);
        if (c.frames) {
            EXPECT_EQ(facts.sampleRate, 44100u);
        }
    }
}

// The file offset of the byte at position in the stream of payloads.
uint64_t fileOffset(const Laid& tags, const std::vector<Bytes>& payloads, uint64_t position) {
    size_t i = 0;
    while (position >= payloads[i].size()) position -= payloads[i++].size();
    return tags.payloadAt[i] + position;
}

// A read that fails before the last header the walk needs is said, whether
// the walk meets it taking frames straight from a tag or deciding on bytes
// carried over. (A frame's body past its header is not read.)
TEST(Mp3Stream, AReadThatFailsIsSaid) {
    const Bytes stream3 = concat({F, G, F});
    const uint64_t lastHeader = F.size() + G.size();
    for (const std::vector<Bytes>& payloads :
         {std::vector<Bytes>{F, G, F}, test::cutEvery(stream3, 100)}) {
        const Laid tags = laid(payloads);
        for (const uint64_t failFrom : {tags.payloadAt[1], tags.payloadAt[1] + 50,
                                        fileOffset(tags, payloads, lastHeader + 2)}) {
            SCOPED_TRACE(testing::Message()
                         << payloads.size() << " tags, failing from " << failFrom);
            test::FailingSource source(tags.file, failFrom);
            Mp3Facts facts;
            EXPECT_FALSE(walk(tags, payloads, source, facts));
        }
    }
}

}  // namespace
}  // namespace corvalin::inspect
