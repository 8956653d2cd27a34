#include "avi_writer.h"

#include <algorithm>

#include "riff/avi_format.h"

namespace corvalin::avi {

using namespace format;

namespace {

// "00dc", "01wb", "ix00": two decimal digits of the stream number and a suffix.
FourCc numbered(size_t stream, char a, char b, bool digitsFirst) {
    const char tens = char('0' + stream / 10 % 10);
    const char units = char('0' + stream % 10);
    const char code[5] = {digitsFirst ? tens : a, digitsFirst ? units : b, digitsFirst ? a : tens,
                          digitsFirst ? b : units, 0};
    return fourCc(code);
}

FourCc standardIndexId(size_t stream) { return numbered(stream, 'i', 'x', false); }

}  // namespace

AviWriter::AviWriter(ByteSink& sink, std::vector<StreamSetup> streams, WriterLimits limits)
    : riff_(sink), limits_(limits) {
    for (StreamSetup& setup : streams) {
        StreamState state;
        state.setup = std::move(setup);
        streams_.push_back(std::move(state));
        streams_.back().chunkId = chunkId(streams_.size() - 1);
    }
}

FourCc AviWriter::chunkId(size_t stream) const {
    const bool video = streams_[stream].setup.kind == StreamKind::Video;
    return numbered(stream, video ? 'd' : 'w', video ? 'c' : 'b', true);
}

bool AviWriter::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
}

bool AviWriter::failIfSinkFailed() {
    if (riff_.ok()) return true;
    return fail("the output could not be written");
}

// The stream the main header's frame figures follow: the first video, or the
// first stream when there is no video.
size_t AviWriter::mainStream() const {
    for (size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].setup.kind == StreamKind::Video) return i;
    return 0;
}

// A stream's length in its own ticks: chunks, or for fixed-size samples the
// samples its bytes hold.
uint64_t AviWriter::length(const StreamState& stream) const {
    return stream.setup.sampleSize ? stream.bytes / stream.setup.sampleSize : stream.chunks;
}

std::vector<uint8_t> AviWriter::mainHeader() const {
    const StreamState& main = streams_[mainStream()];
    const StreamSetup& setup = main.setup;
    uint32_t largest = 0;
    uint64_t allBytes = 0;
    for (const StreamState& stream : streams_) {
        largest = std::max(largest, stream.largestChunk);
        allBytes += stream.bytes;
    }
    // Whole numbers only, so that every build writes the same bytes.
    const uint32_t microSecPerFrame =
        uint32_t((uint64_t(setup.scale) * 1000000 + setup.rate / 2) / setup.rate);
    const uint64_t mainTicks = length(main);
    // The average over the file: bytes per tick of the main stream, times ticks per second.
    const uint64_t bytesPerSec = mainTicks ? allBytes / mainTicks * setup.rate / setup.scale : 0;
    FieldWriter fields;
    fields
        .u32(microSecPerFrame)                                        // dwMicroSecPerFrame
        .u32(uint32_t(std::min<uint64_t>(bytesPerSec, 0xFFFFFFFFu)))  // dwMaxBytesPerSec
        .u32(0)                                                       // dwPaddingGranularity
        // Readers that trust the chunk type take key frames from it, and
        // every video chunk here is "##dc"; the key flags are in the indexes.
        .u32(AvifHasIndex | AvifIsInterleaved)  // dwFlags
        // dwTotalFrames counts the first RIFF only; dmlh has the whole file.
        .u32(uint32_t(main.chunksInFirstRiff))
        .u32(0)                                             // dwInitialFrames
        .u32(uint32_t(streams_.size()))                     // dwStreams
        .u32(largest)                                       // dwSuggestedBufferSize
        .u32(uint32_t(std::max<int16_t>(setup.width, 0)))   // dwWidth
        .u32(uint32_t(std::max<int16_t>(setup.height, 0)))  // dwHeight
        .zeros(16);                                         // dwReserved[4]
    return fields.bytes();
}

std::vector<uint8_t> AviWriter::streamHeader(const StreamState& stream) const {
    const StreamSetup& setup = stream.setup;
    const bool video = setup.kind == StreamKind::Video;
    FieldWriter fields;
    fields
        .code(video ? Vids : Auds)                                       // fccType
        .code(setup.handler)                                             // fccHandler
        .u32(0)                                                          // dwFlags
        .u16(0)                                                          // wPriority
        .u16(0)                                                          // wLanguage
        .u32(0)                                                          // dwInitialFrames
        .u32(setup.scale)                                                // dwScale
        .u32(setup.rate)                                                 // dwRate
        .u32(0)                                                          // dwStart
        .u32(uint32_t(std::min<uint64_t>(length(stream), 0xFFFFFFFFu)))  // dwLength
        .u32(stream.largestChunk)                                        // dwSuggestedBufferSize
        .u32(DefaultQuality)                                             // dwQuality
        .u32(setup.sampleSize)                                           // dwSampleSize
        .u16(0)                                                          // rcFrame.left
        .u16(0)                                                          // rcFrame.top
        .u16(uint16_t(video ? setup.width : 0))                          // rcFrame.right
        .u16(uint16_t(video ? setup.height : 0));                        // rcFrame.bottom
    return fields.bytes();
}

std::vector<uint8_t> AviWriter::superIndex(size_t stream) const {
    const StreamState& state = streams_[stream];
    FieldWriter fields;
    fields
        .u16(4)  // wLongsPerEntry
        .u8(0)   // bIndexSubType
        .u8(AviIndexOfIndexes)
        .u32(uint32_t(state.superIndex.size()))  // nEntriesInUse
        .code(chunkId(stream))                   // dwChunkId
        .zeros(12);                              // dwReserved[3]
    for (const SuperIndexEntry& entry : state.superIndex)
        fields.u64(entry.offset).u32(entry.size).u32(entry.duration);
    // The unused entries stay zero; the chunk's size is fixed when the headers are first written.
    fields.zeros(size_t(limits_.superIndexEntries - state.superIndex.size()) *
                 SuperIndexEntryBytes);
    return fields.bytes();
}

std::vector<uint8_t> AviWriter::odmlHeader() const {
    FieldWriter fields;
    fields
        .u32(uint32_t(
            std::min<uint64_t>(streams_[mainStream()].chunks, 0xFFFFFFFFu)))  // dwTotalFrames
        .zeros(OdmlHeaderBytes - 4);                                          // dwFuture[61]
    return fields.bytes();
}

bool AviWriter::start() {
    if (started_) return fail("the writer was started twice");
    started_ = true;
    if (streams_.empty()) return fail("an AVI file needs at least one stream");
    if (streams_.size() > 99) return fail("an AVI file has at most 99 streams");
    for (const StreamState& stream : streams_)
        if (stream.setup.rate == 0 || stream.setup.scale == 0)
            return fail("a stream's rate " + std::to_string(stream.setup.rate) + "/" +
                        std::to_string(stream.setup.scale) + " is no number of samples per second");

    riffStart_ = riff_.beginList(Riff, FormAvi);
    riffCount_ = 1;
    riff_.beginList(List, Hdrl);
    avihAt_ = riff_.chunk(Avih, mainHeader()) + 8;
    for (size_t i = 0; i < streams_.size(); ++i) {
        StreamState& stream = streams_[i];
        riff_.beginList(List, Strl);
        stream.strhAt = riff_.chunk(Strh, streamHeader(stream)) + 8;
        riff_.chunk(Strf, stream.setup.format);
        stream.indxAt = riff_.chunk(Indx, superIndex(i)) + 8;
        riff_.endList();
    }
    riff_.beginList(List, Odml);
    dmlhAt_ = riff_.chunk(Dmlh, odmlHeader()) + 8;
    riff_.endList();
    riff_.endList();  // hdrl
    moviStart_ = riff_.beginList(List, Movi) + 8;
    return failIfSinkFailed();
}

// What the indexes at the end of the RIFF being written take once a chunk of
// the stream is added: one ix## per stream that has chunks in it, and in the
// first RIFF the idx1.
uint64_t AviWriter::indexBytesAfter(size_t stream) const {
    uint64_t bytes = 0;
    for (size_t i = 0; i < streams_.size(); ++i) {
        const uint64_t chunks = streams_[i].chunksInRiff + (i == stream ? 1 : 0);
        if (chunks)
            bytes += RiffWriter::footprint(IndexHeaderBytes + chunks * StandardIndexEntryBytes);
    }
    if (riffCount_ == 1)
        bytes += RiffWriter::footprint((chunksInRiff_ + 1) * LegacyIndexEntryBytes);
    return bytes;
}

bool AviWriter::beginChunk(size_t stream, uint32_t size, bool key) {
    if (!started_ || finished_ || inChunk_ || !error_.empty())
        return fail(error_.empty() ? "a chunk was begun out of order" : error_);
    if (stream >= streams_.size()) return fail("no stream " + std::to_string(stream));

    auto fits = [&] {
        const uint64_t end =
            riff_.position() + RiffWriter::footprint(size) + indexBytesAfter(stream);
        return end - riffStart_ < limits_.riffBytes;
    };
    if (!fits()) {
        if (chunksInRiff_ == 0 || !closeRiff() || !openAvix()) {
            if (!error_.empty()) return false;
            return fail("a chunk of " + std::to_string(size) + " bytes does not fit in one RIFF");
        }
        if (!fits())
            return fail("a chunk of " + std::to_string(size) + " bytes does not fit in one RIFF");
    }

    StreamState& state = streams_[stream];
    const uint32_t offset = uint32_t(riff_.position() - moviStart_);
    IndexRun* last = runs_.empty() ? nullptr : &runs_.back();
    if (last && last->stream == stream && last->size == size && last->key == key &&
        last->count < UINT16_MAX &&
        offset == last->offset + last->count * RiffWriter::footprint(size))
        ++last->count;
    else
        runs_.push_back({offset, size, uint8_t(stream), uint8_t(key ? 1 : 0), 1});
    ++chunksInRiff_;
    state.chunks += 1;
    state.bytes += size;
    state.largestChunk = std::max(state.largestChunk, size);
    state.chunksInRiff += 1;
    state.bytesInRiff += size;
    if (riffCount_ == 1) state.chunksInFirstRiff += 1;

    riff_.beginChunk(state.chunkId, size);
    inChunk_ = true;
    chunkSize_ = size;
    chunkDataAt_ = riff_.position();
    return failIfSinkFailed();
}

bool AviWriter::endChunk() {
    if (!inChunk_) return fail("a chunk was ended that was not begun");
    inChunk_ = false;
    if (!failIfSinkFailed()) return false;
    if (riff_.position() != chunkDataAt_ + chunkSize_)
        return fail("a chunk of " + std::to_string(chunkSize_) + " bytes was given " +
                    std::to_string(riff_.position() - chunkDataAt_));
    riff_.endChunk(chunkSize_);
    return failIfSinkFailed();
}

bool AviWriter::writeChunk(size_t stream, const void* data, uint32_t size, bool key) {
    if (!beginChunk(stream, size, key)) return false;
    if (size && !sink().write(data, size)) {
        inChunk_ = false;
        return fail("the output could not be written");
    }
    return endChunk();
}

// The ix## of every stream that has chunks in this RIFF, the idx1 in the
// first, and the sizes of the lists.
bool AviWriter::closeRiff() {
    // The indexes go out in pieces of this many bytes rather than whole, so
    // that only the entries themselves are held in memory.
    constexpr size_t PieceBytes = 64 * 1024;
    FieldWriter piece;
    auto putPiece = [&](bool last) {
        if (piece.bytes().size() < PieceBytes && !last) return;
        riff_.data(piece.bytes().data(), piece.bytes().size());
        piece.clear();
    };
    for (size_t i = 0; i < streams_.size(); ++i) {
        StreamState& state = streams_[i];
        if (state.chunksInRiff == 0) continue;
        if (state.superIndex.size() >= limits_.superIndexEntries)
            return fail("the output needs more than the " +
                        std::to_string(limits_.superIndexEntries) +
                        " RIFF parts that its index has room for");
        const uint32_t size = IndexHeaderBytes + state.chunksInRiff * StandardIndexEntryBytes;
        const uint64_t at = riff_.beginChunk(standardIndexId(i), size);
        piece
            .u16(2)  // wLongsPerEntry
            .u8(0)   // bIndexSubType
            .u8(AviIndexOfChunks)
            .u32(state.chunksInRiff)  // nEntriesInUse
            .code(state.chunkId)      // dwChunkId
            .u64(moviStart_)          // qwBaseOffset
            .u32(0);                  // dwReserved3
        for (const IndexRun& run : runs_) {
            if (run.stream != i) continue;
            for (uint32_t k = 0; k < run.count; ++k) {
                // dwOffset points at the data, past the chunk's header.
                piece.u32(offsetOf(run, k) + 8)
                    .u32(run.size | (run.key ? 0 : StandardIndexDeltaFrame));
                putPiece(false);
            }
        }
        putPiece(true);
        riff_.endChunk(size);
        const uint64_t ticks = state.setup.sampleSize ? state.bytesInRiff / state.setup.sampleSize
                                                      : state.chunksInRiff;
        state.superIndex.push_back({at, uint32_t(RiffWriter::footprint(size)), uint32_t(ticks)});
        state.chunksInRiff = 0;
        state.bytesInRiff = 0;
    }
    riff_.endList();  // movi
    if (riffCount_ == 1) {
        const uint32_t size = uint32_t(chunksInRiff_ * LegacyIndexEntryBytes);
        riff_.beginChunk(Idx1, size);
        for (const IndexRun& run : runs_) {
            for (uint32_t k = 0; k < run.count; ++k) {
                piece
                    .code(streams_[run.stream].chunkId)  // ckid
                    .u32(run.key ? AviifKeyframe : 0)    // dwFlags
                    .u32(offsetOf(run, k))               // dwChunkOffset, from the 'movi' code
                    .u32(run.size);                      // dwChunkLength
                putPiece(false);
            }
        }
        putPiece(true);
        riff_.endChunk(size);
    }
    riff_.endList();  // RIFF
    runs_.clear();
    chunksInRiff_ = 0;
    return failIfSinkFailed();
}

bool AviWriter::openAvix() {
    riffStart_ = riff_.beginList(Riff, FormAvix);
    ++riffCount_;
    moviStart_ = riff_.beginList(List, Movi) + 8;
    return failIfSinkFailed();
}

bool AviWriter::finish() {
    if (!started_ || finished_ || inChunk_ || !error_.empty())
        return fail(error_.empty() ? "the writer was finished out of order" : error_);
    finished_ = true;
    if (!closeRiff()) return false;
    riff_.overwrite(avihAt_, mainHeader());
    for (size_t i = 0; i < streams_.size(); ++i) {
        riff_.overwrite(streams_[i].strhAt, streamHeader(streams_[i]));
        riff_.overwrite(streams_[i].indxAt, superIndex(i));
    }
    riff_.overwrite(dmlhAt_, odmlHeader());
    return failIfSinkFailed();
}

}  // namespace corvalin::avi
