// The MP3 stream of a file is the payloads of its MP3 audio tags joined in
// file order, and some writers cut it into tags by size rather than by
// frame. Mp3StreamSplitter finds the MPEG audio Layer III frames in that
// stream as the tags come, one at a time, in the one pass of open:
//
// - a frame that lies inside the tag that holds its first byte is taken, as
//   it always was;
// - a frame that runs on into the following tags is taken when it ends
//   exactly where the stream ends, or where the stream holds a valid header
//   of the same MPEG version, layer and sampling rate: the check stream
//   parsers make before they trust a frame that no tag boundary confirms;
// - an ID3v2 tag that the stream holds whole is stepped over;
// - anything else ends the work on that tag, and the next tag starts afresh.
//   Nothing is searched for.
//
// What a decision still waits for (a frame or a header cut by the end of a
// tag, the header after a frame that runs across tags) is carried to the next
// tag in a buffer of fixed size: the longest frame and the header after it.
// An ID3v2 tag that runs on past what has been read is taken as not there
// until the stream reaches its end; the frames found inside it meanwhile are
// then taken back.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/flv_file_data.h"

namespace corvalin {

class Mp3StreamSplitter {
public:
    // The longest Layer III frame (1441 bytes) and the first three bytes of
    // the header after it: the most a decision can wait for.
    static constexpr uint32_t CarryCapacity = 1444;
    // ID3v2 tags that run past what has been read, inside one another, that
    // are followed at once; one nested deeper is taken as not there.
    static constexpr uint32_t PendingId3Capacity = 64;

    // One MP3 tag's payload, whose index in audioTags is tagIndex. Appends
    // the frames it decides on to frames, which holds only what this
    // splitter put there. Keeps no pointer into payload.
    void addTag(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                std::vector<Mp3FrameEntry>& frames);
    // The end of the stream: decides what was waiting for more bytes.
    void finish(std::vector<Mp3FrameEntry>& frames);

    // The header of frames' first entry as a big-endian word, 0 while there
    // is none.
    uint32_t firstFrameHeader() const { return firstHeader_; }
    // The length of the longest frame in frames, 0 while there is none.
    uint32_t longestFrame() const { return longestFrame_; }

private:
    struct Piece {
        uint32_t tagIndex;
        uint32_t start;  // where its bytes begin in carry_
    };
    struct PendingId3 {
        size_t frameMark;  // frames' size when it was found
        uint64_t end;      // where it ends in the stream
    };
    // The bytes being decided on: what is carried from earlier tags, then the
    // tag being added.
    struct View;

    void run(const View& view, std::vector<Mp3FrameEntry>& frames, bool atEnd);
    void keepUndecided(const View& view);
    void append(const View& view, uint64_t position, uint32_t length, uint32_t header,
                std::vector<Mp3FrameEntry>& frames);
    void pendId3(uint64_t end, size_t frameMark);
    void resolveId3(std::vector<Mp3FrameEntry>& frames);

    uint64_t position_ = 0;   // where the next decision is made, in the stream
    uint64_t streamEnd_ = 0;  // the stream's bytes added so far
    uint32_t firstHeader_ = 0;
    uint32_t longestFrame_ = 0;

    // The stream's bytes from carryStart_ to streamEnd_, and the tags they
    // come from; the first piece begins carryTagOffset_ bytes into its tag.
    uint8_t carry_[CarryCapacity] = {};
    Piece pieces_[CarryCapacity] = {};
    uint32_t carryLength_ = 0;
    uint32_t pieceCount_ = 0;
    uint32_t carryTagOffset_ = 0;

    // Outermost first; each one lies inside the one before it.
    PendingId3 pendingId3_[PendingId3Capacity] = {};
    uint32_t pendingId3Count_ = 0;
};

// The sample rate and channel count of the frame that header begins (mono
// for channel mode 3, two channels otherwise); false when it begins none.
bool mp3HeaderFormat(uint32_t header, uint32_t& sampleRate, uint32_t& channelCount);

}  // namespace corvalin
