// doctor's reading of the MP3 stream as the plug-in cuts it: the payloads of
// the MP3 tags joined, walked from the first byte. At each place a whole
// Layer III frame is taken when it lies inside its tag, or, running on into
// the tags after it, when it ends where the stream ends or where a header of
// the same version and sampling rate follows; an ID3v2 tag that the stream
// holds whole is stepped over; anything else loses the rest of its tag, and
// the next tag starts afresh. doctor waits for what a decision needs and
// reads it back through the window, where the plug-in decides in one pass:
// the two are written apart so that one checks the other.
#pragma once

#include <cstdint>
#include <deque>

#include "inspect/byte_source.h"
#include "inspect/flv_walk.h"
#include "inspect/mpeg_audio.h"

namespace corvalin::inspect {

class Mp3StreamWalk {
public:
    Mp3StreamWalk(ReadWindow& window, Mp3Facts& facts) : window_(window), facts_(facts) {}

    // One MP3 tag, at tagOffset in the file, whose payload of size bytes
    // begins at payloadOffset. False when the file could not be read.
    bool addTag(uint64_t tagOffset, uint64_t payloadOffset, uint32_t size);
    // The end of the stream: decides what was waiting for more.
    bool finish();

private:
    // One tag's payload in the stream.
    struct Segment {
        uint64_t streamStart;
        uint64_t payload;  // file offset
        uint32_t size;
        uint64_t tag;  // file offset of the tag
        uint64_t streamEnd() const { return streamStart + size; }
    };

    bool advance(bool atEnd);
    // count bytes of the stream at position, all of which it holds.
    bool read(uint64_t position, uint32_t count, uint8_t* out);
    const Segment& holding(uint64_t position);
    bool header(uint64_t position, MpegAudioHeader& out);
    void decode(const uint8_t* bytes, MpegAudioHeader& out);
    void frame(const Segment& segment, uint64_t position, const MpegAudioHeader& header);
    void lose(const Segment& segment, uint64_t position, const MpegAudioHeader& header);

    ReadWindow& window_;
    Mp3Facts& facts_;
    std::deque<Segment> segments_;  // from the one that holds position_ on
    uint64_t position_ = 0;
    uint64_t streamEnd_ = 0;
    // Frames of one stream share their header but for the padding bit, so
    // the last header decoded answers most of them.
    uint32_t lastWord_ = 0;
    MpegAudioHeader lastHeader_;
    uint32_t previousRate_ = 0;
    unsigned previousChannels_ = 0;
};

}  // namespace corvalin::inspect
