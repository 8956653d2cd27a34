// doctor's reading of the MP3 stream as the plug-in cuts it: the payloads of
// the MP3 tags joined, walked from the first byte. At each place a whole
// Layer III frame is taken when it lies inside its tag, or, running on into
// the tags after it, when it ends where the stream ends, where a header of
// the same version and sampling rate follows or where an ID3v2 header
// begins; an ID3v2 tag that the stream holds whole is stepped over. Anything
// else is lost, and the walk looks at each byte after it for where to go on:
// a tag's first byte, which is a place again; an ID3v2 tag held whole; or a
// frame of the version and rate of the stream's first frame that the same
// things confirm (the stream's end, a header of its kind, an ID3v2 header).
// doctor waits for what a decision needs and reads it back through the
// window, where the plug-in decides in one pass: the two are written apart
// so that one checks the other.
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
    // Lists every frame taken in frames, when it is given.
    void listFramesIn(std::vector<Mp3FrameAt>* frames) { frameList_ = frames; }

private:
    // One tag's payload in the stream.
    struct Segment {
        uint64_t streamStart;
        uint64_t payload;  // file offset
        uint32_t size;
        uint64_t tag;  // file offset of the tag
        uint64_t streamEnd() const { return streamStart + size; }
        uint64_t fileOffset(uint64_t position) const { return payload + (position - streamStart); }
    };
    // What a decision came to.
    enum class Answer { Yes, No, Wait, Failed };

    bool advance(bool atEnd);
    Answer place(const Segment& segment, bool atEnd);
    Answer search(const Segment& segment, bool atEnd);
    Answer frameAt(const Segment& segment, uint64_t position, bool searching, bool atEnd,
                   MpegAudioHeader& head);
    Answer id3At(uint64_t position, bool atEnd, uint64_t& length);
    Answer confirmed(uint64_t position, const MpegAudioHeader& head, bool atEnd);
    // count bytes of the stream at position, all of which it holds.
    bool read(uint64_t position, uint32_t count, uint8_t* out);
    const Segment& holding(uint64_t position);
    bool header(uint64_t position, MpegAudioHeader& out);
    void decode(const uint8_t* bytes, MpegAudioHeader& out);
    void frame(const Segment& segment, uint64_t position, const MpegAudioHeader& header);
    void id3(const Segment& segment, uint64_t position, uint64_t length);
    void found(const Segment& segment, uint64_t position);
    void lose(const Segment& segment, uint64_t position, const MpegAudioHeader& header);
    void countLost(const Segment& segment, uint64_t upTo);

    ReadWindow& window_;
    Mp3Facts& facts_;
    std::deque<Segment> segments_;  // from the one that holds position_ on
    uint64_t position_ = 0;
    uint64_t streamEnd_ = 0;
    // Looking for where to go on after a loss, at position_ and after it,
    // up to the end of its tag.
    bool searching_ = false;
    // Bytes in no frame from lossFrom_ on, up to where the walk goes on;
    // those before it are counted already.
    bool losing_ = false;
    uint64_t lossFrom_ = 0;
    uint64_t lastLossTag_ = 0;
    // Frames of one stream share their header but for the padding bit, so
    // the last header decoded answers most of them.
    uint32_t lastWord_ = 0;
    MpegAudioHeader lastHeader_;
    uint32_t previousRate_ = 0;
    unsigned previousChannels_ = 0;
    std::vector<Mp3FrameAt>* frameList_ = nullptr;
};

}  // namespace corvalin::inspect
