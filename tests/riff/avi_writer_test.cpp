// The AVI writer on its own: files written to memory and read back with a
// small RIFF reader of the test's own, which checks every size, every pad
// byte and every index against the chunks they describe.
#include "riff/avi_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::avi {
namespace {

using Bytes = std::vector<uint8_t>;

// The reads go through at(), so an offset taken from a damaged file throws instead of reading past
// the end. The low byte comes first: 34 12 reads as 0x1234.
uint16_t le16(const Bytes& b, uint64_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t le32(const Bytes& b, uint64_t at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }
uint64_t le64(const Bytes& b, uint64_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }

// Takes the low byte first, which restores the order of the letters in the file: 0x46464952 gives
// "RIFF".
std::string code(uint32_t value) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) text += char(value >> shift);
    return text;
}

// One chunk or list of a parsed file. For a list, type is its second code
// and children what it holds.
struct Node {
    std::string id;
    std::string type;
    uint64_t offset = 0;  // of the header
    // As stored in the header: without the 8 header bytes and the pad byte. For a list it includes
    // the 4 bytes of the type.
    uint32_t size = 0;
    std::vector<Node> children;

    // For a list this is the position of its type code; the children start 4 bytes later.
    uint64_t data() const { return offset + 8; }
    // Gives the first match, or null. An empty listType accepts any type. The pointer leads into
    // children and lasts only as long as that vector is unchanged.
    const Node* find(const std::string& wanted, const std::string& listType = "") const {
        for (const Node& child : children)
            if (child.id == wanted && (listType.empty() || child.type == listType)) return &child;
        return nullptr;
    }
    std::vector<const Node*> all(const std::string& wanted) const {
        std::vector<const Node*> found;
        for (const Node& child : children)
            if (child.id == wanted) found.push_back(&child);
        return found;
    }
};

// Parses [begin, end) into chunks; every chunk must fit and be padded to an
// even length with a zero byte.
std::vector<Node> parse(const Bytes& bytes, uint64_t begin, uint64_t end) {
    std::vector<Node> nodes;
    uint64_t at = begin;
    while (at < end) {
        EXPECT_LE(at + 8, end) << "a chunk header at " << at << " runs past its parent";
        // EXPECT records a failure but goes on, so the break is what keeps the reads below inside
        // the parent.
        if (at + 8 > end) break;
        Node node;
        node.offset = at;
        node.id = code(le32(bytes, at));
        node.size = le32(bytes, at + 4);
        // Summed in 64 bits, so a size near 0xFFFFFFFF cannot wrap round and seem to fit.
        const uint64_t dataEnd = at + 8 + node.size;
        EXPECT_LE(dataEnd + (node.size & 1), end)
            << node.id << " at " << at << " runs past its parent";
        // Stops before the pad byte is read with an unchecked index.
        if (dataEnd + (node.size & 1) > end) break;
        if (node.size & 1) {
            EXPECT_EQ(bytes[dataEnd], 0) << "the pad byte of " << node.id;
        }
        if (node.id == "RIFF" || node.id == "LIST") {
            // A list's data begins with its 4-byte type, so its chunks start 12 bytes after the
            // header's offset. They end at dataEnd, since the pad byte belongs to the list itself.
            node.type = code(le32(bytes, at + 8));
            node.children = parse(bytes, at + 12, dataEnd);
        }
        // A chunk at 100 with 5 bytes has its data end at 113 and the next chunk at 114. Each step
        // is at least 8 bytes, so the loop ends.
        at = dataEnd + (node.size & 1);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

struct ChunkSpec {
    size_t stream;
    uint32_t size;
    bool key;
};

// The bytes of the n-th chunk given to the writer, different for each.
Bytes payload(size_t n, uint32_t size) {
    Bytes data(size);
    // Keeps the low 8 bits. Chunk 0 begins 0, 1, 2 and chunk 1 begins 31, 32, 33, so neighbours
    // that change places show up.
    for (uint32_t i = 0; i < size; ++i) data[i] = uint8_t(n * 31 + i);
    return data;
}

// 149000 / 5960 is 25 frames per second, written as an unreduced fraction so that a writer that
// simplifies it is noticed.
StreamSetup videoSetup() {
    StreamSetup video;
    video.kind = StreamKind::Video;
    video.handler = fourCc("FLV1");
    video.rate = 149000;
    video.scale = 5960;
    video.width = 320;
    video.height = 240;
    video.format = Bytes(40, 0x28);
    return video;
}

// One chunk is one tick of 1152 samples, so the stream's length is a number of chunks and not of
// bytes.
StreamSetup mp3Setup() {
    StreamSetup audio;
    audio.kind = StreamKind::Audio;
    audio.rate = 44100;
    audio.scale = 1152;
    audio.format = Bytes(30, 0x55);
    return audio;
}

// Here length counts blocks of 4 bytes: 176400 / 4 is 44100 per second, and chunks of 4096 and
// 2048 bytes make 1536 ticks.
StreamSetup pcmSetup() {
    StreamSetup audio;
    audio.kind = StreamKind::Audio;
    audio.rate = 176400;
    audio.scale = 4;
    audio.sampleSize = 4;
    audio.format = Bytes(18, 0x01);
    return audio;
}

// The nodes in top hold offsets into bytes, so the two belong together. riffs is the writer's own
// count, kept to compare with what the parser found.
struct Written {
    Bytes bytes;
    std::vector<Node> top;
    size_t riffs = 0;
};

Written write(const std::vector<StreamSetup>& streams, const std::vector<ChunkSpec>& chunks,
              WriterLimits limits = {}) {
    MemorySink sink;
    AviWriter writer(sink, streams, limits);
    // EXPECT is used throughout because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(writer.start()) << writer.error();
    for (size_t n = 0; n < chunks.size(); ++n) {
        // The content depends only on the chunk's place in the list, so checkFile can make it
        // again without having it passed along.
        const Bytes data = payload(n, chunks[n].size);
        EXPECT_TRUE(writer.writeChunk(chunks[n].stream, data.data(), chunks[n].size, chunks[n].key))
            << writer.error();
    }
    EXPECT_TRUE(writer.finish()) << writer.error();
    Written written{sink.bytes(), parse(sink.bytes(), 0, sink.bytes().size()), writer.riffCount()};
    return written;
}

// Everything a reader relies on, checked against what was written: the
// layout of the RIFFs, the headers' counts, idx1 over the first RIFF, and
// through each super index every ix## and through those every chunk, in order.
void checkFile(const Written& file, const std::vector<StreamSetup>& streams,
               const std::vector<ChunkSpec>& chunks, const WriterLimits& limits) {
    const Bytes& b = file.bytes;
    ASSERT_FALSE(file.top.empty());
    // The failure of an ASSERT leaves only this function; here it keeps the lookups below from
    // running on a file without the expected parts.
    ASSERT_EQ(file.top.size(), file.riffs);
    for (size_t r = 0; r < file.top.size(); ++r) {
        SCOPED_TRACE("RIFF " + std::to_string(r));
        const Node& riff = file.top[r];
        EXPECT_EQ(riff.id, "RIFF");
        EXPECT_EQ(riff.type, r == 0 ? "AVI " : "AVIX");
        // The limit covers the whole RIFF, its 8 header bytes included, and must not be reached.
        EXPECT_LT(uint64_t(riff.size) + 8, limits.riffBytes);
        ASSERT_NE(riff.find("LIST", "movi"), nullptr);
        EXPECT_EQ(riff.find("idx1") != nullptr, r == 0);
        EXPECT_EQ(riff.find("LIST", "hdrl") != nullptr, r == 0);
    }

    // Headers.
    const Node& first = file.top[0];
    const Node* hdrl = first.find("LIST", "hdrl");
    ASSERT_NE(hdrl, nullptr);
    // One avih, one strl for each stream and one odml, in that order as far as the positions below
    // rely on it.
    ASSERT_EQ(hdrl->children.size(), 2 + streams.size());
    const Node& avih = hdrl->children[0];
    ASSERT_EQ(avih.id, "avih");
    ASSERT_EQ(avih.size, 56u);
    // The main header describes the first video stream, wherever it stands, or stream 0 if there
    // is no video.
    size_t mainStream = 0;
    while (mainStream < streams.size() && streams[mainStream].kind != StreamKind::Video)
        ++mainStream;
    if (mainStream == streams.size()) mainStream = 0;
    const StreamSetup& main = streams[mainStream];
    // Microseconds per tick, rounded to nearest by adding half the divisor. The video setup gives
    // 5960000000 / 149000 = 40000; the PCM setup gives 22.68, which becomes 23.
    EXPECT_EQ(le32(b, avih.data()),
              uint32_t((uint64_t(main.scale) * 1000000 + main.rate / 2) / main.rate));
    EXPECT_EQ(le32(b, avih.data() + 12), 0x10u | 0x100u) << "dwFlags";
    EXPECT_EQ(le32(b, avih.data() + 24), streams.size()) << "dwStreams";
    EXPECT_EQ(le32(b, avih.data() + 32), uint32_t(main.width));
    EXPECT_EQ(le32(b, avih.data() + 36), uint32_t(main.height));

    const Node* movi0 = first.find("LIST", "movi");
    std::vector<uint64_t> totalChunks(streams.size()), totalBytes(streams.size());
    uint32_t largest = 0;
    for (const ChunkSpec& c : chunks) {
        totalChunks[c.stream]++;
        totalBytes[c.stream] += c.size;
        largest = std::max(largest, c.size);
    }
    EXPECT_EQ(le32(b, avih.data() + 28), largest) << "dwSuggestedBufferSize";

    // The chunks the file holds, from the movi lists, in order.
    std::vector<const Node*> data;
    // Gathers the data chunks of all RIFFs in file order and leaves out the ix## chunks that stand
    // among them. The n-th must then be the n-th chunk given to the writer.
    for (const Node& riff : file.top)
        for (const Node& chunk : riff.find("LIST", "movi")->children)
            if (chunk.id.substr(0, 2) != "ix") data.push_back(&chunk);
    ASSERT_EQ(data.size(), chunks.size());
    uint64_t videoInFirst = 0;
    for (size_t n = 0; n < chunks.size(); ++n) {
        const bool video = streams[chunks[n].stream].kind == StreamKind::Video;
        // A single digit is put after the "0", so this holds for up to ten streams.
        const std::string id = "0" + std::to_string(chunks[n].stream) + (video ? "dc" : "wb");
        EXPECT_EQ(data[n]->id, id) << n;
        ASSERT_EQ(data[n]->size, chunks[n].size) << n;
        EXPECT_EQ(Bytes(b.begin() + long(data[n]->data()),
                        b.begin() + long(data[n]->data() + data[n]->size)),
                  payload(n, chunks[n].size))
            << n;
        // A chunk is in the first RIFF if it starts before that RIFF's end. The main header counts
        // only those, while dmlh below counts the main stream's chunks in the whole file.
        if (chunks[n].stream == mainStream && data[n]->offset < first.offset + 8 + first.size)
            ++videoInFirst;
    }
    EXPECT_EQ(le32(b, avih.data() + 16), videoInFirst) << "dwTotalFrames of the first RIFF";

    const Node* odml = hdrl->find("LIST", "odml");
    ASSERT_NE(odml, nullptr);
    ASSERT_EQ(odml->children.at(0).id, "dmlh");
    EXPECT_EQ(odml->children[0].size, 248u);
    EXPECT_EQ(le32(b, odml->children[0].data()), totalChunks[mainStream]) << "dwTotalFrames";

    // idx1: the chunks of the first RIFF, offsets from the 'movi' code.
    const Node* idx1 = first.find("idx1");
    ASSERT_NE(idx1, nullptr);
    std::vector<const Node*> inFirst;
    for (const Node& chunk : movi0->children)
        if (chunk.id.substr(0, 2) != "ix") inFirst.push_back(&chunk);
    ASSERT_EQ(idx1->size, 16 * inFirst.size());
    // Chunks are stored in the order they were given, so the n-th of the first RIFF is also the
    // n-th of all, and chunks[n] holds its key flag.
    for (size_t n = 0; n < inFirst.size(); ++n) {
        const uint64_t entry = idx1->data() + 16 * n;
        EXPECT_EQ(code(le32(b, entry)), inFirst[n]->id);
        EXPECT_EQ(le32(b, entry + 4), chunks[n].key ? 0x10u : 0u) << n;
        // The offset counts from the list's type code to the chunk's header, so a chunk right
        // after the code has offset 4.
        EXPECT_EQ(movi0->offset + 8 + le32(b, entry + 8), inFirst[n]->offset) << n;
        EXPECT_EQ(le32(b, entry + 12), inFirst[n]->size) << n;
    }

    for (size_t s = 0; s < streams.size(); ++s) {
        SCOPED_TRACE("stream " + std::to_string(s));
        const StreamSetup& setup = streams[s];
        const Node& strl = hdrl->children[1 + s];
        ASSERT_EQ(strl.type, "strl");
        ASSERT_EQ(strl.children.size(), 3u);
        const Node& strh = strl.children[0];
        ASSERT_EQ(strh.id, "strh");
        ASSERT_EQ(strh.size, 56u);
        const bool video = setup.kind == StreamKind::Video;
        EXPECT_EQ(code(le32(b, strh.data())), video ? "vids" : "auds");
        EXPECT_EQ(le32(b, strh.data() + 4), setup.handler);
        EXPECT_EQ(le32(b, strh.data() + 20), setup.scale);
        EXPECT_EQ(le32(b, strh.data() + 24), setup.rate);
        EXPECT_EQ(le32(b, strh.data() + 28), 0u) << "dwStart";
        // With a sample size the length is counted from bytes, otherwise each chunk is one tick,
        // an empty one too.
        const uint64_t ticks = setup.sampleSize ? totalBytes[s] / setup.sampleSize : totalChunks[s];
        EXPECT_EQ(le32(b, strh.data() + 32), ticks) << "dwLength";
        EXPECT_EQ(le32(b, strh.data() + 44), setup.sampleSize);
        EXPECT_EQ(le16(b, strh.data() + 52), video ? uint16_t(setup.width) : 0);
        EXPECT_EQ(le16(b, strh.data() + 54), video ? uint16_t(setup.height) : 0);
        const Node& strf = strl.children[1];
        ASSERT_EQ(strf.id, "strf");
        EXPECT_EQ(Bytes(b.begin() + long(strf.data()), b.begin() + long(strf.data() + strf.size)),
                  setup.format);

        // Through the super index to every ix## and through those to every chunk.
        const Node& indx = strl.children[2];
        ASSERT_EQ(indx.id, "indx");
        // The super index has its full size however few entries are used, because the headers
        // stand before the data and cannot grow later. 64 entries take 24 + 1024 = 1048 bytes.
        EXPECT_EQ(indx.size, 24 + 16 * limits.superIndexEntries);
        EXPECT_EQ(le16(b, indx.data()), 4) << "wLongsPerEntry";
        EXPECT_EQ(b[indx.data() + 3], 0) << "AVI_INDEX_OF_INDEXES";
        const std::string id = "0" + std::to_string(s) + (video ? "dc" : "wb");
        EXPECT_EQ(code(le32(b, indx.data() + 8)), id);
        const uint32_t parts = le32(b, indx.data() + 4);
        // The places of this stream's chunks in the whole list, to turn the stream's own count
        // into an index for chunks and data.
        std::vector<size_t> mine;
        for (size_t n = 0; n < chunks.size(); ++n)
            if (chunks[n].stream == s) mine.push_back(n);
        // Runs on across the parts, so each ix## must take up exactly where the one before it
        // stopped.
        size_t seen = 0;
        uint64_t duration = 0;
        for (uint32_t p = 0; p < parts; ++p) {
            // Each entry has 16 bytes: the 64-bit position of an ix## chunk, its size and its
            // duration.
            const uint64_t entry = indx.data() + 24 + 16 * p;
            const uint64_t at = le64(b, entry);
            const std::string ix = "ix0" + std::to_string(s);
            ASSERT_EQ(code(le32(b, at)), ix);
            const uint32_t ixSize = le32(b, at + 4);
            // This size includes the 8 header bytes, unlike the size in the chunk's own header.
            EXPECT_EQ(le32(b, entry + 8), 8 + ixSize + (ixSize & 1));
            EXPECT_EQ(le16(b, at + 8), 2) << "wLongsPerEntry";
            EXPECT_EQ(b[at + 11], 1) << "AVI_INDEX_OF_CHUNKS";
            const uint32_t inUse = le32(b, at + 12);
            EXPECT_EQ(ixSize, 24 + 8 * inUse);
            EXPECT_EQ(code(le32(b, at + 16)), id);
            // A 64-bit base for the whole part, to which each entry adds 32 bits. This is how
            // chunks far into a large file stay within reach of small entries.
            const uint64_t base = le64(b, at + 20);
            uint64_t ticksHere = 0;
            for (uint32_t e = 0; e < inUse; ++e, ++seen) {
                ASSERT_LT(seen, mine.size());
                const size_t n = mine[seen];
                const uint32_t offset = le32(b, at + 32 + 8 * e);
                const uint32_t size = le32(b, at + 36 + 8 * e);
                // These entries lead to the chunk's data, 8 bytes past the header that idx1 points
                // to.
                EXPECT_EQ(base + offset, data[n]->data()) << "chunk " << n;
                EXPECT_EQ(size & 0x7FFFFFFF, chunks[n].size) << "chunk " << n;
                // The top bit marks a chunk that is not a key frame, so a delta frame of 801 bytes
                // is stored as 0x80000321. The other 31 bits are the size.
                EXPECT_EQ((size >> 31) == 0, chunks[n].key) << "chunk " << n;
                ticksHere += setup.sampleSize ? chunks[n].size / setup.sampleSize : 1;
            }
            EXPECT_EQ(le32(b, entry + 12), ticksHere) << "dwDuration of part " << p;
            duration += ticksHere;
        }
        // Catches chunks that no index part mentions, which the loop above cannot notice.
        EXPECT_EQ(seen, mine.size());
        // The parts are summed chunk by chunk, so this agrees with the total only when each chunk
        // is a multiple of the sample size, as those in the PCM cases are.
        EXPECT_EQ(duration, ticks);
    }
}

struct LayoutCase {
    const char* name;
    std::vector<StreamSetup> streams;
    std::vector<ChunkSpec> chunks;
    WriterLimits limits;
    // 0 means that the exact number is not checked.
    size_t riffs;
};

std::vector<ChunkSpec> alternating(size_t pairs, uint32_t videoSize, uint32_t audioSize) {
    std::vector<ChunkSpec> chunks;
    for (size_t i = 0; i < pairs; ++i) {
        // Sizes run through videoSize, +1 and +2, which mixes odd and even lengths and so padded
        // and unpadded chunks. Every tenth frame is a key frame.
        chunks.push_back({0, videoSize + uint32_t(i % 3), i % 10 == 0});
        chunks.push_back({1, audioSize, true});
    }
    return chunks;
}

// Chunks alike in long rows, as a run of silence and a gap of empty frames
// give them: more than one index entry holds for one row, and the rows end
// where the key flag, the stream or the size changes.
std::vector<ChunkSpec> rowsAlike(size_t silentFrames) {
    std::vector<ChunkSpec> chunks = {{0, 100, true}};
    for (size_t i = 0; i < silentFrames; ++i) chunks.push_back({1, 27, true});
    // The rows meet in different ways: from here to the 300 frames only the key flag changes, then
    // only the size, from 0 to 27. Next the stream changes while the size stays 27, and the last
    // chunk differs from its row in size alone.
    for (int i = 0; i < 5; ++i) chunks.push_back({0, 0, true});
    for (int i = 0; i < 300; ++i) chunks.push_back({0, 0, false});
    chunks.push_back({0, 27, false});
    for (int i = 0; i < 10; ++i) chunks.push_back({1, 27, true});
    chunks.push_back({1, 28, true});
    return chunks;
}

TEST(AviWriter, EveryLayoutReadsBackThroughEveryIndex) {
    // In the last case two chunks of 9000 bytes cannot share a RIFF of 12000, so the three video
    // chunks need three RIFFs. The single audio chunk can be in just one of them, which leaves the
    // others with video alone.
    const LayoutCase cases[] = {
        {"video and MP3, one RIFF, odd sizes and an empty frame",
         {videoSetup(), mp3Setup()},
         {{0, 13187, true}, {1, 417, true}, {0, 0, false}, {1, 418, true}, {0, 801, false}},
         {},
         1},
        {"video only", {videoSetup()}, {{0, 5, true}, {0, 6, false}, {0, 7, false}}, {}, 1},
        {"PCM only, sample size 4", {pcmSetup()}, {{0, 4096, true}, {0, 2048, true}}, {}, 1},
        {"audio stream first", {mp3Setup(), videoSetup()}, {{0, 100, true}, {1, 200, true}}, {}, 1},
        {"no chunks at all", {videoSetup(), mp3Setup()}, {}, {}, 1},
        {"video and MP3 over many small RIFFs",
         {videoSetup(), mp3Setup()},
         alternating(400, 700, 417),
         {64 * 1024, 64},
         0},
        {"video and PCM over RIFFs of 20000 bytes",
         {videoSetup(), pcmSetup()},
         alternating(100, 900, 1764),
         {20000, 64},
         0},
        {"chunks alike in rows longer than one index entry holds",
         {videoSetup(), mp3Setup()},
         rowsAlike(70000),
         {},
         1},
        {"chunks alike in rows across RIFF parts",
         {videoSetup(), mp3Setup()},
         rowsAlike(3000),
         {16 * 1024, 64},
         0},
        {"a RIFF part that holds only one stream",
         {videoSetup(), mp3Setup()},
         {{0, 9000, true}, {0, 9000, false}, {1, 400, true}, {0, 9000, true}},
         {12000, 8},
         3},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Written file = write(c.streams, c.chunks, c.limits);
        if (c.riffs) {
            EXPECT_EQ(file.riffs, c.riffs);
        }
        // A small limit must really split the file, or the case would pass without testing more
        // than one RIFF.
        if (c.limits.riffBytes < (1u << 20)) {
            EXPECT_GT(file.riffs, 1u);
        }
        checkFile(file, c.streams, c.chunks, c.limits);
    }
}

// A chunk written in two parts through the sink, as convert does when it
// reads a sample straight into the output, is the same as one written whole.
TEST(AviWriter, AChunkWrittenThroughTheSinkEqualsOneWrittenWhole) {
    // The odd length makes the pad byte part of the comparison.
    const Bytes data = payload(0, 301);
    MemorySink whole, parts;
    AviWriter a(whole, {videoSetup()});
    AviWriter b(parts, {videoSetup()});
    ASSERT_TRUE(a.start() && b.start());
    ASSERT_TRUE(a.writeChunk(0, data.data(), 301, true));
    ASSERT_TRUE(b.beginChunk(0, 301, true));
    ASSERT_TRUE(b.sink().write(data.data(), 100));
    ASSERT_TRUE(b.sink().write(data.data() + 100, 201));
    ASSERT_TRUE(b.endChunk());
    ASSERT_TRUE(a.finish() && b.finish());
    // The whole files are compared, so headers and indexes must agree as well as the chunk's data.
    EXPECT_EQ(whole.bytes(), parts.bytes());
}

// A sink that takes a fixed number of bytes and then refuses.
class FullSink final : public ByteSink {
public:
    explicit FullSink(uint64_t room) : room_(room) {}
    bool write(const void* bytes, size_t count) override {
        // Compares with the room that is left instead of adding, so a room of ~0ull, which stands
        // for no limit, cannot overflow. A write that does not fit takes nothing at all.
        if (count > room_ - inner_.size()) return false;
        return inner_.write(bytes, count);
    }
    // Not counted against the room, which only write uses up.
    bool overwrite(uint64_t offset, const void* bytes, size_t count) override {
        return inner_.overwrite(offset, bytes, count);
    }
    uint64_t size() const override { return inner_.size(); }

private:
    uint64_t room_;
    MemorySink inner_;
};

TEST(AviWriter, RefusesWhatItCannotWriteAndSaysWhy) {
    const Bytes big(5000, 1);
    struct Case {
        const char* name;
        std::vector<StreamSetup> streams;
        WriterLimits limits;
        uint64_t room;
        bool started;  // whether start succeeds
        const char* message;
    };
    StreamSetup noRate = videoSetup();
    noRate.rate = 0;
    // The limits are chosen against ten chunks of 5000 bytes. One is already too large for 4096.
    // At most two fit in 12000, so ten need at least five RIFFs where the index has two entries.
    // Together they need 50000 bytes where the disk has 30000.
    const Case cases[] = {
        {"a rate of 0", {noRate}, {}, ~0ull, false, "is no number of samples per second"},
        {"no stream", {}, {}, ~0ull, false, "at least one stream"},
        {"a chunk larger than a RIFF", {videoSetup()}, {4096, 8}, ~0ull, true, "does not fit"},
        {"more RIFFs than the super index holds",
         {videoSetup()},
         {12000, 2},
         ~0ull,
         true,
         "RIFF parts that its index has room for"},
        {"a full disk", {videoSetup()}, {}, 30000, true, "could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullSink sink(c.room);
        AviWriter writer(sink, c.streams, c.limits);
        bool ok = writer.start();
        EXPECT_EQ(ok, c.started) << writer.error();
        // Stops at the first refusal, so the message checked below belongs to the call that
        // failed.
        for (int i = 0; ok && i < 10; ++i) ok = writer.writeChunk(0, big.data(), 5000, true);
        if (ok) ok = writer.finish();
        EXPECT_FALSE(ok);
        EXPECT_NE(writer.error().find(c.message), std::string::npos) << writer.error();
        EXPECT_FALSE(writer.finish()) << "a failed writer stays failed";
    }
}

TEST(AviWriter, AChunkGivenTheWrongNumberOfBytesIsAnError) {
    MemorySink sink;
    AviWriter writer(sink, {videoSetup()});
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.beginChunk(0, 10, true));
    // Written to the sink directly. The writer has no part in this call, so endChunk must learn
    // from the sink that only 3 bytes arrived.
    ASSERT_TRUE(sink.write("abc", 3));
    EXPECT_FALSE(writer.endChunk());
    EXPECT_NE(writer.error().find("a chunk of 10 bytes was given 3"), std::string::npos)
        << writer.error();
}

}  // namespace
}  // namespace corvalin::avi
