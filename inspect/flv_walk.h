// corvalin doctor's own walk over the structure of an FLV file: the header,
// every tag header and previous-tag size, the flags bytes, the frames inside
// MP3 tags and the onMetaData script tag. It reads the file front to back in
// one pass and keeps, besides a constant, one small entry per video tag: the
// facts the findings need and nothing of the payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/amf0.h"
#include "inspect/byte_source.h"

namespace corvalin::inspect {

// The first place of something that happens many times, and how often.
struct Occurrence {
    uint64_t count = 0;
    uint64_t firstOffset = 0;
    void add(uint64_t offset) {
        if (count++ == 0) firstOffset = offset;
    }
};

// One video tag as the editor's index holds it: indexed in file order.
struct VideoTagFacts {
    uint64_t offset;     // of the tag
    uint32_t timestamp;  // milliseconds, with the extension byte
    bool empty;          // no payload left after the codec's skip bytes, or a command frame
    bool key;
};

// What one stream's tags show. Only tags of exactly this type with at least
// the flags byte count as the stream's tags.
struct StreamFacts {
    uint64_t tags = 0;
    uint64_t payloadBytes = 0;  // data less the flags byte
    uint64_t firstOffset = 0;
    uint8_t firstFlags = 0;
    // The first four bytes after the flags byte of the first tag, for the
    // FourCC of the enhanced headers.
    uint8_t firstCodecBytes[4] = {};
    uint32_t firstTimestamp = 0;
    uint32_t lastTimestamp = 0;
    uint32_t highestTimestamp = 0;
    // The latest time a tag is shown at: an H.264 frame can be shown after
    // its timestamp, and so after the highest one.
    uint32_t highestShown = 0;
    uint32_t smallestStep = 0;  // the smallest step forward between two tags, 0 when none
    Occurrence noData;          // tags of this type with no data at all
    Occurrence flagsOnly;       // tags with the flags byte and nothing after it
    Occurrence decreasing;
    uint32_t decreasingFrom = 0, decreasingTo = 0;  // the first decrease
    Occurrence jumps;
    uint32_t largestJump = 0;
    uint64_t largestJumpOffset = 0;
    uint32_t largestJumpFrom = 0;
    Occurrence commandFrames;  // video info or command frames, not pictures
    Occurrence codecChanges;   // tags whose codec (audio: format) differs from the first
    uint8_t firstChangedFlags = 0;
    // The same against the tag whose codec the plug-in decides on, which
    // the tags before it differ from too: what it serves in another codec.
    uint8_t decidingFlags = 0;
    Occurrence undecided;  // tags before the deciding one
    Occurrence servedCodecChanges;
    uint8_t firstServedChangedFlags = 0;
};

// The MPEG audio frames doctor finds in the MP3 stream (the MP3 tags'
// payloads joined) by the plug-in's rules: frames follow one another, may
// run across tags where the header after them confirms them, ID3v2 tags
// held whole are stepped over, and the first place that holds neither ends
// the work on that tag.
struct Mp3Facts {
    uint64_t frames = 0;
    uint64_t frameBytes = 0;
    uint64_t samples = 0;      // decoded samples per channel over all frames
    uint32_t sampleRate = 0;   // of the first frame
    unsigned channels = 0;     // of the first frame
    unsigned version = 0;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, of the first frame
    uint64_t lostBytes = 0;    // payload bytes in no whole frame
    Occurrence lossTags;       // tags with such bytes, first at the tag
    uint64_t firstLossAt = 0;  // file offset of the first byte lost
    // What stood where the first loss began: a valid MPEG audio header of
    // another layer (1 Layer III, 2 Layer II, 3 Layer I), or 0.
    unsigned otherLayerSeen = 0;
    Occurrence formatChanges;  // frames whose rate or channels differ from the frame before
    uint32_t changedRate = 0;  // the first change: the new rate and channels
    unsigned changedChannels = 0;
    uint64_t otherRateFrames = 0;  // frames at another rate than the first one
    Occurrence acrossTags;         // frames that run on into the tags after their first byte's
    Occurrence id3Tags;            // ID3v2 tags stepped over, first at the tag's first byte
    uint64_t id3Bytes = 0;
    uint64_t firstId3Bytes = 0;
};

struct Metadata {
    uint64_t offset = 0;  // of its script tag
    Amf0Value value;      // the value after the name
    bool complete = true;
    std::string problem;  // why the value ends early
    uint64_t count = 0;   // onMetaData tags in the file
};

struct FileWalk {
    uint64_t fileSize = 0;
    bool readable = true;    // false when a read failed before the end
    bool signature = false;  // "FLV" and version 1
    bool headerCut = false;  // the file ends inside its 9-byte header
    uint8_t version = 0;
    uint8_t headerFlags = 0;
    uint32_t dataOffset = 0;
    // A tag that begins at offset 13, where a data offset of 9 puts the
    // first one, when the data offset is another.
    bool tagAtThirteen = false;

    uint64_t tags = 0;       // whole tags walked
    uint64_t endOfTags = 0;  // where the last whole tag's data ends
    StreamFacts video;
    StreamFacts audio;
    Occurrence scriptTags;
    Occurrence unknownTags;
    uint8_t firstUnknownType = 0;
    Occurrence prevTagSizes;  // previous-tag sizes that disagree with the tag before
    uint32_t firstPrevTagSize = 0, firstPrevTagExpected = 0;
    bool lastTrailerMissing = false;  // the last tag has no previous-tag size after it
    Occurrence extendedTimestamps;    // audio and video tags past 2^24 ms

    // A tag whose data runs past the end of the file.
    bool truncated = false;
    uint64_t truncatedOffset = 0;
    uint8_t truncatedType = 0;
    uint32_t truncatedDataSize = 0;
    uint32_t timestampBeforeCut = 0;  // the highest audio or video timestamp before it
    // Bytes after the last whole tag (and its previous-tag size) that hold no tag.
    uint64_t trailingBytes = 0;
    uint64_t trailingOffset = 0;
    bool trailingZeros = false;

    // The codecs the plug-in decides on: the first listed codec id and
    // sound format, or 0xFF when none was.
    uint8_t decidedVideoCodec = 0xFF;
    uint8_t decidedSoundFormat = 0xFF;
    std::vector<VideoTagFacts> videoIndex;
    Mp3Facts mp3;
    std::optional<Metadata> metadata;
};

// Walks the whole source. Never reads outside it and never fails: what it
// could not read is in the result (readable, truncated, trailing bytes).
FileWalk walkFlv(ByteSource& source);

}  // namespace corvalin::inspect
