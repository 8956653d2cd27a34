// An AVI file written front to back, with the OpenDML extension so that it
// may grow past 1 GiB and past 4 GiB:
//
//   RIFF 'AVI '
//     LIST 'hdrl'   avih, one LIST 'strl' per stream (strh, strf, indx), LIST 'odml' (dmlh)
//     LIST 'movi'   the data chunks in the order given, then one ix## per stream
//     idx1          the legacy index of the chunks in this first RIFF
//   RIFF 'AVIX'     as many as needed, each
//     LIST 'movi'   further data chunks, then one ix## per stream
//
// Every RIFF stays below the limit (1 GiB), so every offset inside one fits in
// 32 bits. Each stream's indx super index points at its ix## standard index in
// every RIFF. The headers are written first with zero counts and rewritten by
// finish. Only the index of the RIFF being written is kept in memory, chunks
// alike in a row as one entry.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "riff/byte_sink.h"
#include "riff/riff_writer.h"

namespace corvalin::avi {

enum class StreamKind { Video, Audio };

struct StreamSetup {
    StreamKind kind = StreamKind::Video;
    FourCc handler = 0;       // strh fccHandler: the video's compression code, 0 for audio
    uint32_t scale = 1;       // dwScale; dwRate / dwScale samples per second
    uint32_t rate = 0;        // dwRate
    uint32_t sampleSize = 0;  // dwSampleSize: 0 when every chunk is one sample of its own size
    int16_t width = 0;        // rcFrame of a video: the picture size
    int16_t height = 0;
    std::vector<uint8_t> format;  // strf: BITMAPINFOHEADER or WAVEFORMATEX as they are
};

struct WriterLimits {
    uint64_t riffBytes = uint64_t(1) << 30;  // every RIFF, its header included, stays below
    uint32_t superIndexEntries = 1024;       // room in each indx: the RIFFs a file may have
};

class AviWriter {
public:
    AviWriter(ByteSink& sink, std::vector<StreamSetup> streams, WriterLimits limits = {});

    // The headers with zero counts, and the first 'movi' list.
    bool start();

    // One data chunk of the stream: its header, then exactly size bytes that
    // the caller writes through sink(), then endChunk. A key chunk is one a
    // reader may start decoding at; audio chunks always are.
    bool beginChunk(size_t stream, uint32_t size, bool key);
    bool endChunk();
    bool writeChunk(size_t stream, const void* data, uint32_t size, bool key);

    // Closes the last RIFF with its indexes and rewrites the headers.
    bool finish();

    // What went wrong, once a call has answered false. When the sink failed
    // it is a plain "could not be written"; the sink knows why.
    const std::string& error() const { return error_; }
    ByteSink& sink() { return riff_.sink(); }

    size_t riffCount() const { return riffCount_; }

    // The chunk code of a stream's data: "00dc" for video, "01wb" for audio.
    FourCc chunkId(size_t stream) const;

private:
    // Data chunks of the RIFF being written that follow one another in the
    // file, of one stream, one size and one key flag: a run of silence, or
    // the empty frames of a gap, is one entry however long it lasts, so that
    // the index in memory grows with what the file holds, not with the time
    // it is served for.
    struct IndexRun {
        uint32_t offset;  // of the first one's header, from the 'movi' code of the list
        uint32_t size;    // the data size of each
        uint8_t stream;   // two decimal digits name at most 100 streams
        uint8_t key;
        uint16_t count;  // more chunks alike start a run of their own
    };
    struct SuperIndexEntry {
        uint64_t offset;    // of the ix## chunk's header in the file
        uint32_t size;      // of that chunk, header included
        uint32_t duration;  // stream ticks its chunks span
    };
    struct StreamState {
        StreamSetup setup;
        FourCc chunkId = 0;
        uint64_t chunks = 0;
        uint64_t bytes = 0;
        uint32_t largestChunk = 0;
        uint64_t chunksInFirstRiff = 0;
        // Of the RIFF being written.
        uint32_t chunksInRiff = 0;
        uint64_t bytesInRiff = 0;
        std::vector<SuperIndexEntry> superIndex;
        uint64_t strhAt = 0;  // where strh's data lies in the file
        uint64_t indxAt = 0;
    };

    // Where chunk k of the run begins.
    static uint32_t offsetOf(const IndexRun& run, uint32_t k) {
        return run.offset + uint32_t(k * RiffWriter::footprint(run.size));
    }
    bool fail(std::string message);
    bool failIfSinkFailed();
    uint64_t indexBytesAfter(size_t stream) const;
    bool closeRiff();
    bool openAvix();
    uint64_t length(const StreamState& stream) const;
    size_t mainStream() const;

    std::vector<uint8_t> mainHeader() const;
    std::vector<uint8_t> streamHeader(const StreamState& stream) const;
    std::vector<uint8_t> superIndex(size_t stream) const;
    std::vector<uint8_t> odmlHeader() const;

    RiffWriter riff_;
    std::vector<StreamState> streams_;
    WriterLimits limits_;
    // Of the RIFF being written; a deque grows in blocks, never to twice what it holds.
    std::deque<IndexRun> runs_;
    uint64_t chunksInRiff_ = 0;  // the chunks the runs hold
    uint64_t riffStart_ = 0;
    uint64_t moviStart_ = 0;  // the offset of the 'movi' code of the list being written
    size_t riffCount_ = 0;
    uint64_t avihAt_ = 0;
    uint64_t dmlhAt_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool inChunk_ = false;
    uint32_t chunkSize_ = 0;
    uint64_t chunkDataAt_ = 0;
    std::string error_;
};

}  // namespace corvalin::avi
