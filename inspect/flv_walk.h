// corvalin doctor's own walk over the structure of an FLV file: the header,
// every tag header and previous-tag size, the flags bytes, the key frames'
// picture headers, the frames inside MP3 tags, the samples of 16-bit PCM and
// the onMetaData script tag. It reads the file front to back in one pass and
// keeps, besides a constant, one small entry per video tag: the facts the
// findings need and nothing of the payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/sound_layout.h"
#include "inspect/amf0.h"
#include "inspect/byte_source.h"
#include "inspect/picture_header.h"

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
    // The steps forward that are no jumps, summed: the time the stream
    // covers, whatever its jumps add to its timestamps.
    uint64_t steadyMs = 0;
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

// A tag in which sound begins: for MP3 one in which a frame begins, for PCM
// one whose payload is not empty, for sound the plug-in decodes one of which
// its decoder makes samples. soundBefore is the sound of the file before it:
// MP3 frames, PCM payload bytes, or decoded samples.
struct SoundTagFacts {
    uint64_t offset;  // of the tag
    uint32_t timestamp;
    uint64_t soundBefore;
};

// Where the frames of the MP3 stream begin: the tag, and the frames before.
struct Mp3FrameStart {
    uint64_t tag;
    uint64_t framesBefore;
};

// The MPEG audio frames doctor finds in the MP3 stream (the MP3 tags'
// payloads joined) by the plug-in's rules: frames follow one another, may
// run across tags where what follows them confirms them, ID3v2 tags held
// whole are stepped over, and after a place that holds neither the walk
// looks byte by byte for where to go on.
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
    // Places where the walk found a frame or an ID3v2 tag again after bytes
    // in no frame, first at that place.
    Occurrence resyncs;
    uint64_t id3Bytes = 0;
    uint64_t firstId3Bytes = 0;
    std::vector<Mp3FrameStart> frameStarts;  // one per tag in which a frame begins
};

// The picture sizes that the key frames' own headers state, in the codec
// the plug-in serves.
struct PictureFacts {
    std::optional<PictureSize> first;  // of the first key frame that states one
    uint64_t firstOffset = 0;
    // That frame's VP6 size-adjustment byte: columns to cut in the high
    // nibble, rows in the low one.
    uint8_t vp6Adjustment = 0;
    Occurrence changes;  // later key frames that state another size
    PictureSize changed;  // the first of those sizes
};

// 16-bit PCM under sound format 0, which the format leaves in the writer's
// byte order, read both ways: the steps between neighbouring samples of a
// channel, summed. Sound is smooth, so the right order gives the smaller
// steps.
struct PcmOrderFacts {
    uint64_t steps = 0;  // neighbours compared
    uint64_t littleEndianSum = 0;
    uint64_t bigEndianSum = 0;
};

struct Metadata {
    uint64_t offset = 0;  // of its script tag
    Amf0Value value;      // the value after the name
    bool complete = true;
    std::string problem;  // why the value ends early
    uint64_t count = 0;   // onMetaData tags in the file
};

// A damaged tag header the walk got past: it went back to the end of the
// last tag that its previous-tag size confirms and found the tags again
// further on.
struct TagsFoundAgain {
    uint64_t damagedAt = 0;   // where the damage begins: the first tag after the confirmed one
    uint64_t foundAt = 0;     // the tag found again
    uint8_t damagedType = 0;  // what the header at damagedAt says
    uint32_t damagedDataSize = 0;
    // The tags between, counted back from foundAt by their previous-tag
    // sizes; exact when the count reaches damagedAt, and then the bytes the
    // damaged tag really takes, its trailer included.
    uint64_t tagsLost = 0;
    bool tagsLostExact = false;
    uint64_t damagedTagBytes = 0;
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

    std::vector<TagsFoundAgain> tagsFoundAgain;
    uint32_t largestDataSize = 0;  // of the tags walked

    // A tag whose data runs past the end of the file, after which no
    // confirmed tag follows; damagedAt is where the last confirmed tag ends.
    bool truncated = false;
    uint64_t truncatedOffset = 0;
    uint8_t truncatedType = 0;
    uint32_t truncatedDataSize = 0;
    uint64_t damagedAt = 0;
    uint8_t damagedType = 0;  // what the header at damagedAt says
    uint32_t damagedDataSize = 0;
    // The file ends with a whole tag, by the previous-tag size in its last
    // bytes, that begins at or after damagedAt and no later than the tag
    // that claims too much: a damaged header, not a file cut short.
    bool damagedHeader = false;
    uint64_t lastWholeTag = 0;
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
    PictureFacts pictures;
    std::vector<SoundTagFacts> soundTags;  // of the sound the plug-in serves, in file order
    // Sound the plug-in decodes (ADPCM, Nellymoser, G.711, Speex): the
    // samples its decoder makes of the tags, counted from the codec's layout,
    // and a Speex header in front of the frames, with its tag.
    uint64_t decodedSamples = 0;
    std::optional<codec::SpeexHeader> speexHeader;
    uint64_t speexHeaderOffset = 0;
    Mp3Facts mp3;
    PcmOrderFacts pcm;
    std::optional<Metadata> metadata;
};

// One frame of the MP3 stream: where its first byte lies in the file, and
// its length.
struct Mp3FrameAt {
    uint64_t offset;
    uint32_t length;
    friend bool operator==(const Mp3FrameAt&, const Mp3FrameAt&) = default;
};

// The sound formats the plug-in decodes and serves as 16-bit PCM.
bool isDecodedSoundFormat(uint8_t format);

// Walks the whole source. Never reads outside it and never fails: what it
// could not read is in the result (readable, truncated, trailing bytes).
// Given mp3Frames, it also lists every frame of the MP3 stream there, for
// the checks that compare doctor's walk with the plug-in's.
FileWalk walkFlv(ByteSource& source, std::vector<Mp3FrameAt>* mp3Frames = nullptr);

}  // namespace corvalin::inspect
