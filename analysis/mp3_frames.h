// The MP3 stream of a file is the payloads of its MP3 audio tags joined in
// file order, and some writers cut it into tags by size rather than by
// frame. Mp3StreamSplitter finds the MPEG audio Layer III frames in that
// stream as the tags come, one at a time, in the one pass of open. At each
// boundary of the stream, where a frame may begin (the stream's first byte,
// the end of a frame or of an ID3v2 tag, a tag's first byte):
//
// - a frame is taken when it lies inside the tag that holds its first byte,
//   or, running on into the following tags, when it ends exactly where the
//   stream ends, where the stream holds a header of the same MPEG version,
//   layer and sampling rate (the check stream parsers make before they trust
//   a frame that no tag boundary confirms), or where an ID3v2 header begins;
// - an ID3v2 tag that the stream holds whole is stepped over;
// - anything else is lost, and the walk resyncs: it searches forward byte
//   by byte for where to go on: the first byte of a tag, a boundary where
//   the rules above hold again; an ID3v2 tag held whole; or a frame of the stream's own
//   kind (the version, layer and rate of its first frame) that is confirmed
//   as above, by the stream's end, an ID3v2 header or a header of its kind.
//   A stray 0xFF byte, or a header-like word that no second header follows,
//   is passed over, so one damaged byte costs the frames it touches and not
//   the rest of the sound.
//
// What a decision still waits for (a frame or a header cut by the end of a
// tag, the header after a frame that runs across tags) is carried to the next
// tag in a buffer of fixed size: the longest frame and the ID3v2 header after
// it. An ID3v2 tag that runs on past what has been read is taken as not there
// until the stream reaches its end; the frames found inside it meanwhile are
// then taken back. That holds however deep such tags lie inside one another:
// each is stepped over where the stream holds it whole, and doctor's walk
// goes by the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/flv_file_data.h"
#include "base/byte_order.h"

namespace corvalin {

class Mp3StreamSplitter {
public:
    // The longest Layer III frame (1441 bytes) and the first nine bytes of an
    // ID3v2 header after it: the most a decision can wait for.
    static constexpr uint32_t CarryCapacity = 1450;

    // One MP3 tag's payload, whose index in audioTags is tagIndex. Appends
    // the frames it decides on to frames, which holds only what this
    // splitter put there. Keeps no pointer into payload.
    void addTag(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                std::vector<Mp3FrameEntry>& frames);
    // The end of the stream: decides what was waiting for more bytes.
    void finish(std::vector<Mp3FrameEntry>& frames);

    // How many of the frameCount entries in frames the next tag, of
    // payloadSize bytes, leaves as they are: fewer where the stream then
    // holds whole a pending ID3v2 tag, whose frames addTag takes back first.
    size_t framesLeftBy(uint32_t payloadSize, size_t frameCount) const;

    // The header of frames' first entry as a big-endian word, 0 while there
    // is none.
    uint32_t firstFrameHeader() const { return firstHeader_; }
    // The length of the longest frame in frames, 0 while there is none.
    uint32_t longestFrame() const { return longestFrame_; }

private:
    // Where the walk stands at position_. A decision that needs bytes the
    // stream does not hold yet waits there, in the same state, for the next
    // tag.
    //
    // AtBoundary: a frame or an ID3v2 tag may begin here (the stream's first
    // byte, the end of a frame or of an ID3v2 tag, a tag's first byte).
    //   - a frame taken by the rules above: taken, AtBoundary at its end;
    //   - an ID3v2 tag held whole: AtBoundary at its end;
    //   - an ID3v2 header whose tag runs past what has been read: noted as
    //     pending, then as for anything else;
    //   - anything else: Resyncing from the next byte, or AtBoundary there when
    //     it is a tag's first byte.
    // Resyncing: looking at each byte in turn for where to go on.
    //   - a tag's first byte: AtBoundary there;
    //   - an ID3v2 tag held whole: AtBoundary at its end;
    //   - a confirmed frame of the stream's kind: taken, AtBoundary at its end;
    //   - a pending ID3v2 header as above, or anything else: the next byte.
    // From either: a pending ID3v2 tag that the stream comes to hold whole
    // takes back the frames found since its header, AtBoundary at its end.
    enum class State : uint8_t { AtBoundary, Resyncing };

    // The stream's bytes from the first one carried to the end of the tag
    // being added, and the tags they come from: maps a position in the
    // stream to its tag and its offset there.
    class Cursor {
    public:
        struct TagPosition {
            uint32_t tagIndex;
            uint32_t offsetInTag;
        };

        uint64_t end() const { return end_; }
        // Where the tag being added begins (the end, when there is none),
        // and its index.
        uint64_t tagStart() const { return tagStart_; }
        uint32_t tagIndex() const { return spans_[spanCount_ - 1].tagIndex; }
        // A tag taken whole while nothing was carried: only the end moves.
        void pass(uint32_t size) { end_ += size; }
        // The tag being added, after what is carried; its bytes are read in
        // place until keepFrom.
        void add(const uint8_t* payload, uint32_t size, uint32_t tagIndex);
        // Keeps the bytes from position on for the next tag, with their
        // tags and offsets, and lets go of the tag's bytes. False, keeping nothing,
        // when they do not fit (no decision waits for that many).
        bool keepFrom(uint64_t position);
        // Lets go of everything.
        void clear();

        uint8_t at(uint64_t position) const {
            return position >= tagStart_ ? tag_[position - tagStart_]
                                         : carry_[position - carryStart()];
        }
        // The bytes from position to the end of its tag, one run in memory.
        const uint8_t* bytes(uint64_t position) const {
            return position >= tagStart_ ? tag_ + (position - tagStart_)
                                         : carry_ + (position - carryStart());
        }
        // The four bytes at position as a big-endian word; the cursor holds them.
        uint32_t word(uint64_t position) const {
            uint8_t head[4];
            const uint8_t* b = head;
            if (position >= tagStart_ || position + 4 <= tagStart_)
                b = bytes(position);
            else
                copy(position, 4, head);
            return readBig32(b);
        }
        // count bytes at position, all of which the cursor holds.
        void copy(uint64_t position, uint32_t count, uint8_t* out) const {
            for (uint32_t i = 0; i < count; ++i) out[i] = at(position + i);
        }
        TagPosition inTag(uint64_t position) const {
            const Span& span = spans_[spanOf(position)];
            return {span.tagIndex, span.offsetInTag + uint32_t(position - span.start)};
        }
        // Where the tag that holds position ends: where the next tag with any
        // bytes begins, or the end.
        uint64_t tagEnd(uint64_t position) const {
            const uint32_t i = spanOf(position);
            return i + 1 < spanCount_ ? spans_[i + 1].start : end_;
        }

    private:
        // The bytes one tag gave, from start on in the stream.
        struct Span {
            uint64_t start;
            uint32_t tagIndex;
            uint32_t offsetInTag;  // of the byte at start
        };
        // Most positions lie in the tag being added, the last span.
        uint32_t spanOf(uint64_t position) const {
            uint32_t i = spanCount_ - 1;
            if (position >= tagStart_) return i;
            while (i > 0 && spans_[i].start > position) --i;
            return i;
        }
        uint64_t carryStart() const { return tagStart_ - carryLength_; }

        uint64_t end_ = 0;
        uint64_t tagStart_ = 0;  // the end of the carried bytes
        const uint8_t* tag_ = nullptr;
        uint32_t carryLength_ = 0;
        uint32_t spanCount_ = 0;
        uint8_t carry_[CarryCapacity] = {};
        // Every carried byte may come from a tag of its own; then the tag
        // being added.
        Span spans_[CarryCapacity + 1] = {};
    };

    // What the bytes at a position are, as far as the stream read so far
    // tells. Id3Pending: an ID3v2 header whose tag runs on past what has been
    // read.
    enum class Verdict { Frame, Id3Tag, Id3Pending, Nothing, Wait };

    struct PendingId3 {
        size_t frameMark;       // frames' size when it was found
        uint64_t end;           // where it ends in the stream
        uint32_t longestFrame;  // of the frames before it
    };

    uint32_t takeInside(const uint8_t* payload, uint32_t payloadSize, uint32_t at,
                        uint32_t tagIndex, std::vector<Mp3FrameEntry>& frames);
    void run(std::vector<Mp3FrameEntry>& frames, bool atEnd);
    bool atBoundary(std::vector<Mp3FrameEntry>& frames, bool atEnd);
    bool resync(std::vector<Mp3FrameEntry>& frames, bool atEnd);
    void resyncFrom(uint64_t position);
    Verdict classify(uint64_t position, bool resyncing, bool atEnd, uint64_t& length,
                     uint32_t& header) const;
    Verdict followedBy(uint64_t position, uint32_t header, bool atEnd) const;
    void append(uint64_t position, uint32_t length, uint32_t header,
                std::vector<Mp3FrameEntry>& frames);
    void pendId3(uint64_t end, size_t frameMark);
    size_t reachedId3(uint64_t streamEnd) const;
    void resolveId3(std::vector<Mp3FrameEntry>& frames);

    State state_ = State::AtBoundary;
    uint64_t position_ = 0;  // where the next decision is made, in the stream
    uint32_t firstHeader_ = 0;
    uint32_t longestFrame_ = 0;
    Cursor cursor_;

    // Outermost first; each one lies inside the one before it and ends
    // earlier. Each took ten bytes of the stream at least.
    std::vector<PendingId3> pendingId3_;
};

// The sample rate and channel count of the frame that header begins (mono
// for channel mode 3, two channels otherwise); false when it begins none.
bool mp3HeaderFormat(uint32_t header, uint32_t& sampleRate, uint32_t& channelCount);

}  // namespace corvalin
