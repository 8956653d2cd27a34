#include "flv_walk.h"

#include <algorithm>
#include <cstring>

#include "analysis/flv_format.h"
#include "analysis/time_limits.h"
#include "base/byte_order.h"
#include "inspect/mp3_stream.h"
#include "inspect/pcm_order.h"

namespace corvalin::inspect {

namespace {

namespace f = corvalin::flv;

constexpr uint32_t TimestampBits24 = 0xFFFFFF;
// onMetaData is read up to this size; the rest of a larger tag is left.
constexpr size_t MetadataReadLimit = 1 << 20;
constexpr uint64_t VideoIndexReserveBytes = 2048;
// The size is only what the system answers (a folder can answer 2^63 - 1),
// so the room taken up front stops here; the index grows past it by itself.
constexpr uint64_t VideoIndexMostReserved = uint64_t(1) << 20;
// H.264 in the classic video tag: its codec id and the packet type of
// frames, which carry a composition offset. The top bit of the flags byte
// marks the enhanced headers instead.
constexpr uint8_t VideoCodecH264 = 7;
constexpr uint8_t AvcPacketNalu = 1;
constexpr uint8_t EnhancedVideoBit = 0x80;
constexpr uint32_t FirstTagPosition = f::FileHeaderSize + f::PreviousTagSizeBytes;
constexpr size_t StreamIdField = 8;
// The most bytes one tag takes: after the last confirmed tag, the next one
// begins within them, however damaged the one between.
constexpr uint64_t LongestTag = f::TagOverhead + 0xFFFFFF;
// Tags that no previous-tag size confirms wait for the search from the last
// confirmed one only up to this many.
constexpr size_t MostWaiting = 4096;

// The first tag with one of these ids decides the video codec for the whole file. Tags before it
// are kept as undecided.
bool isListedVideoCodec(uint8_t id) {
    return id == f::VideoCodecH263 || id == f::VideoCodecScreen || id == f::VideoCodecVp6 ||
           id == f::VideoCodecVp6Alpha || id == f::VideoCodecScreen2;
}

bool isListedSoundFormat(uint8_t format) {
    return format == f::SoundFormatPcm || format == f::SoundFormatMp3 ||
           isDecodedSoundFormat(format);
}

// The layout the decoded samples of a sound format are counted by.
codec::SoundCodec soundCodecOf(uint8_t format) {
    switch (format) {
        case f::SoundFormatAdpcm:
            return codec::SoundCodec::Adpcm;
        case f::SoundFormatG711ALaw:
        case f::SoundFormatG711MuLaw:
            return codec::SoundCodec::G711;
        case f::SoundFormatSpeex:
            return codec::SoundCodec::Speex;
        default:
            return codec::SoundCodec::Nellymoser;
    }
}

// Bytes between the flags byte and the picture data. They do not count as picture, so a VP6 tag
// that holds nothing else is an empty frame.
uint32_t skipBytesOf(uint8_t codec) {
    if (codec == f::VideoCodecVp6) return f::Vp6SkipBytes;
    if (codec == f::VideoCodecVp6Alpha) return f::Vp6AlphaSkipBytes;
    return 0;
}

class Walker {
public:
    Walker(ByteSource& source, std::vector<Mp3FrameAt>* mp3Frames) : window_(source) {
        mp3Stream_.listFramesIn(mp3Frames);
        walk_.fileSize = window_.fileSize();
        // Room for a video tag every 2 KB of file up front: the pages are only
        // touched as entries arrive, and the index rarely has to move.
        walk_.videoIndex.reserve(
            size_t(std::min(walk_.fileSize / VideoIndexReserveBytes, VideoIndexMostReserved)));
    }

    FileWalk run() {
        if (!header()) return std::move(walk_);
        tags();
        if (!mp3Stream_.finish()) walk_.readable = false;
        if (walk_.decidedSoundFormat == f::SoundFormatPcm) walk_.soundTags = std::move(pcmTags_);
        if (sound_) walk_.soundTags = std::move(decodedTags_);
        mp3SoundTags();
        return std::move(walk_);
    }

private:
    // Reads in the walk go through here, so that a null result also clears readable. Callers pass
    // the failure up as false, which stops the walk.
    const uint8_t* bytes(uint64_t offset, size_t count) {
        const uint8_t* at = window_.bytesAt(offset, count);
        if (!at) walk_.readable = false;
        return at;
    }

    bool header() {
        const uint64_t size = walk_.fileSize;
        // A file of four to eight bytes can still show its signature and is then reported as a cut
        // header. Below four bytes nothing is read, and readable stays as it was: a short file is
        // not a read error.
        const uint8_t* head = size >= f::FileHeaderSize ? bytes(0, f::FileHeaderSize)
                              : size >= 4               ? bytes(0, 4)
                                                        : nullptr;
        if (!head) return false;
        walk_.signature = readBig32(head) == f::SignatureVersion1;
        walk_.version = head[3];
        if (!walk_.signature) return false;
        if (size < f::FileHeaderSize) {
            walk_.headerCut = true;
            return false;
        }
        walk_.headerFlags = head[4];
        walk_.dataOffset = readBig32(head + f::DataOffsetField);
        // With an unusual data offset, the place where tags normally begin is tried as well. A
        // known type whose data fits in the file counts as a tag there; the walk itself still
        // starts at the stated offset.
        if (walk_.dataOffset != f::FileHeaderSize && size >= FirstTagPosition + f::TagHeaderSize) {
            const uint8_t* at = bytes(FirstTagPosition, f::TagHeaderSize);
            if (!at) return false;
            const f::TagHeader tag = f::readTagHeader(at);
            walk_.tagAtThirteen = (tag.type == f::TagTypeAudio || tag.type == f::TagTypeVideo ||
                                   tag.type == f::TagTypeScript) &&
                                  tag.dataSize <= size - FirstTagPosition - f::TagHeaderSize;
        }
        return true;
    }

    // The walk over the tags follows the plug-in's rule for a damaged
    // header: where a tag claims more bytes than the file holds while the
    // file goes on, the tags are looked for again from the end of the last
    // tag whose previous-tag size confirms it, and what was read as tags in
    // between is not counted. So a tag is counted only once it is settled:
    // confirmed itself, followed by a confirmed tag, or the last of the
    // walk. Until then it waits in pending_.
    void tags() {
        const uint64_t size = walk_.fileSize;
        uint64_t position = uint64_t(walk_.dataOffset) + f::PreviousTagSizeBytes;
        if (position > size) return;
        // The previous-tag size in front of the first tag, which stands for
        // no tag.
        const uint8_t* previous = bytes(position - f::PreviousTagSizeBytes, 4);
        if (!previous) return;
        if (readBig32(previous) != 0) disagreeingTrailer(position - f::PreviousTagSizeBytes, 0);
        confirmedEnd_ = position;
        for (;;) {
            const uint64_t remaining = size - position;
            if (remaining < f::TagHeaderSize) {
                if (settle()) trailing(position, remaining);
                return;
            }
            const uint8_t* head = bytes(position, f::TagHeaderSize);
            if (!head) return;
            const f::TagHeader header = f::readTagHeader(head);
            if (header.type == 0 && allZero(head, f::TagHeaderSize) && zerosToTheEnd(position)) {
                if (!settle()) return;
                trailing(position, remaining);
                walk_.trailingZeros = true;
                return;
            }
            if (header.dataSize > remaining - f::TagHeaderSize) {
                // A cut, or a damaged header. A search needs a tag's first
                // bytes to begin from, and begins further on each time.
                if (remaining >= f::TagHeadRead) {
                    std::optional<uint64_t> found = earlyFound_;
                    earlyFound_.reset();
                    if (searchedFrom_ != confirmedEnd_) {
                        searchedFrom_ = confirmedEnd_;
                        found = findTagAgain(confirmedEnd_);
                        if (!walk_.readable) return;
                    }
                    if (found) {
                        if (!foundAgain(*found)) return;
                        position = *found;
                        continue;
                    }
                }
                if (!settle()) return;
                cutOrDamaged(position, header);
                return;
            }
            const uint64_t end = position + f::TagHeaderSize + header.dataSize;
            pending_.push_back({position, header});
            if (end + f::PreviousTagSizeBytes <= size) {
                const uint8_t* trailer = bytes(end, 4);
                if (!trailer) return;
                if (readBig32(trailer) == uint32_t(f::TagHeaderSize) + header.dataSize) {
                    if (!settle()) return;
                    confirmedEnd_ = end + f::PreviousTagSizeBytes;
                } else if (!mayWait()) {
                    return;
                }
            }
            position = end + f::PreviousTagSizeBytes;
            if (position > size) {
                if (!settle()) return;
                // The file ends inside or right before the last previous-tag size.
                const uint64_t left = size - walk_.endOfTags;
                if (left == 0)
                    walk_.lastTrailerMissing = true;
                else
                    trailing(walk_.endOfTags, left);
                return;
            }
        }
    }

    // A tag waits as long as a search from the last confirmed tag could
    // take it back. When many wait, as in a file whose writer leaves the
    // previous-tag sizes at 0, that search is made at once: where it finds
    // nothing, none of them can be taken back, and neither can the tags
    // after them until one is confirmed.
    bool mayWait() {
        if (searchedFrom_ == confirmedEnd_) return earlyFound_ || settle();
        if (pending_.size() < MostWaiting) return true;
        searchedFrom_ = confirmedEnd_;
        earlyFound_ = findTagAgain(confirmedEnd_);
        return walk_.readable && (earlyFound_ || settle());
    }

    // Counts the tags that wait, in file order. False when the file could
    // not be read.
    bool settle() {
        for (const PendingTag& pending : pending_) {
            const uint64_t end = pending.position + f::TagHeaderSize + pending.header.dataSize;
            ++walk_.tags;
            if (!tag(pending.position, pending.header)) return false;
            walk_.endOfTags = end;
            walk_.largestDataSize = std::max(walk_.largestDataSize, pending.header.dataSize);
            if (end + f::PreviousTagSizeBytes > walk_.fileSize) continue;
            const uint8_t* trailer = bytes(end, 4);
            if (!trailer) return false;
            const uint32_t expected = uint32_t(f::TagHeaderSize) + pending.header.dataSize;
            if (readBig32(trailer) != expected) disagreeingTrailer(end, expected);
        }
        pending_.clear();
        return true;
    }

    void disagreeingTrailer(uint64_t offset, uint32_t expected) {
        const uint8_t* at = bytes(offset, 4);
        if (!at) return;
        if (walk_.prevTagSizes.count == 0) {
            walk_.firstPrevTagSize = readBig32(at);
            walk_.firstPrevTagExpected = expected;
        }
        walk_.prevTagSizes.add(offset);
    }

    // The first position from `from` on, no more than a longest tag after
    // it, where a tag begins that its previous-tag size confirms: audio,
    // video or script data, stream id 0, its data in the file, the size
    // after it its own plus 11 or the file's end right after it, and where a
    // header follows, one of the same kinds whose data is in the file too.
    std::optional<uint64_t> findTagAgain(uint64_t from) {
        const uint64_t size = walk_.fileSize;
        if (size - from < f::TagHeaderSize) return std::nullopt;
        const uint64_t last = std::min(from + LongestTag, size - f::TagHeaderSize);
        for (uint64_t at = from; at <= last;) {
            const size_t piece =
                size_t(std::min<uint64_t>(ReadWindow::Capacity, last - at + f::TagHeaderSize));
            const uint8_t* run = bytes(at, piece);
            if (!run) return std::nullopt;
            const size_t starts = piece - f::TagHeaderSize + 1;
            size_t i = 0;
            while (i < starts && !plausibleHead(run + i)) ++i;
            if (i == starts) {
                at += starts;
                continue;
            }
            if (confirmedTag(at + i)) return at + i;
            if (!walk_.readable) return std::nullopt;
            at += i + 1;
        }
        return std::nullopt;
    }

    static bool plausibleHead(const uint8_t* head) {
        const uint8_t type = head[f::TagTypeField];
        return (type == f::TagTypeAudio || type == f::TagTypeVideo || type == f::TagTypeScript) &&
               readBig24(head + StreamIdField) == 0;
    }

    bool dataInFile(uint64_t at, const uint8_t* head) const {
        return readBig24(head + f::DataSizeField) <= walk_.fileSize - at - f::TagHeaderSize;
    }

    bool confirmedTag(uint64_t at) {
        const uint64_t size = walk_.fileSize;
        const uint8_t* head = bytes(at, f::TagHeaderSize);
        if (!head || !dataInFile(at, head)) return false;
        const uint32_t dataSize = readBig24(head + f::DataSizeField);
        const uint64_t end = at + f::TagHeaderSize + dataSize;
        if (end == size) return true;
        if (size - end < f::PreviousTagSizeBytes) return false;
        const uint8_t* trailer = bytes(end, 4);
        if (!trailer || readBig32(trailer) != uint32_t(f::TagHeaderSize) + dataSize) return false;
        const uint64_t next = end + f::PreviousTagSizeBytes;
        if (size - next < f::TagHeaderSize) return true;
        const uint8_t* after = bytes(next, f::TagHeaderSize);
        return after && plausibleHead(after) && dataInFile(next, after);
    }

    // What the walk read as tags since the last confirmed one is not
    // counted; the header at its end is the damaged one.
    bool foundAgain(uint64_t found) {
        const uint8_t* head = bytes(confirmedEnd_, f::TagHeaderSize);
        if (!head) return false;
        const f::TagHeader damaged = f::readTagHeader(head);
        TagsFoundAgain again;
        again.damagedAt = confirmedEnd_;
        again.foundAt = found;
        again.damagedType = damaged.type;
        again.damagedDataSize = damaged.dataSize;
        countBack(again);
        walk_.tagsFoundAgain.push_back(again);
        pending_.clear();
        return walk_.readable;
    }

    // The tags between the damage and the tag found again, counted back by
    // their previous-tag sizes from the tag found again; the first of them,
    // at the damage, has the damaged header.
    void countBack(TagsFoundAgain& again) {
        uint64_t at = again.foundAt;
        while (at - again.damagedAt >= uint64_t(f::TagOverhead)) {
            const uint8_t* trailer = bytes(at - f::PreviousTagSizeBytes, 4);
            if (!trailer) return;
            const uint64_t tagBytes = uint64_t(readBig32(trailer)) + f::PreviousTagSizeBytes;
            if (tagBytes > at - again.damagedAt || tagBytes < uint64_t(f::TagOverhead)) return;
            const uint64_t before = at - tagBytes;
            ++again.tagsLost;
            if (before == again.damagedAt) {
                again.tagsLostExact = true;
                again.damagedTagBytes = tagBytes;
                return;
            }
            const uint8_t* head = bytes(before, f::TagHeaderSize);
            if (!head || !plausibleHead(head) ||
                readBig24(head + f::DataSizeField) + uint64_t(f::TagOverhead) != tagBytes)
                return;
            at = before;
        }
    }

    // The walk stops at a tag that claims more than the file holds, and no
    // confirmed tag follows. Where the file's last bytes are the previous-
    // tag size of a tag that begins at or after the damage, the file holds
    // whole tags to its end: the header is damaged, not the file cut short.
    void cutOrDamaged(uint64_t position, const f::TagHeader& header) {
        walk_.truncated = true;
        walk_.truncatedOffset = position;
        walk_.truncatedType = header.type;
        walk_.truncatedDataSize = header.dataSize;
        walk_.damagedAt = confirmedEnd_;
        const uint8_t* damaged = bytes(confirmedEnd_, f::TagHeaderSize);
        if (!damaged) return;
        walk_.damagedType = damaged[f::TagTypeField];
        walk_.damagedDataSize = readBig24(damaged + f::DataSizeField);
        const uint64_t size = walk_.fileSize;
        if (size - confirmedEnd_ < uint64_t(f::TagOverhead)) return;
        const uint8_t* trailer = bytes(size - f::PreviousTagSizeBytes, 4);
        if (!trailer) return;
        const uint64_t tagBytes = uint64_t(readBig32(trailer)) + f::PreviousTagSizeBytes;
        if (tagBytes > size - confirmedEnd_ || tagBytes < uint64_t(f::TagOverhead)) return;
        const uint64_t last = size - tagBytes;
        if (last > position) return;
        const uint8_t* head = bytes(last, f::TagHeaderSize);
        if (!head || !plausibleHead(head)) return;
        walk_.damagedHeader = true;
        walk_.lastWholeTag = last;
    }

    static bool allZero(const uint8_t* b, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (b[i]) return false;
        return true;
    }

    // Goes through the rest in pieces of at most the window's capacity, so a long tail is not held
    // in memory at once. A failed read answers false and clears readable.
    bool zerosToTheEnd(uint64_t from) {
        const uint64_t size = walk_.fileSize;
        while (from < size) {
            const size_t piece =
                size - from < ReadWindow::Capacity ? size_t(size - from) : ReadWindow::Capacity;
            const uint8_t* at = bytes(from, piece);
            if (!at || !allZero(at, piece)) return false;
            from += piece;
        }
        return true;
    }

    void trailing(uint64_t offset, uint64_t count) {
        walk_.trailingBytes = count;
        walk_.trailingOffset = offset;
    }

    // Returns false when a read failed and true otherwise, also for tags that are merely odd.
    bool tag(uint64_t position, const f::TagHeader& header) {
        const uint8_t type = header.type;
        const uint32_t dataSize = header.dataSize;
        const uint32_t timestamp = header.timestamp;
        if (type == f::TagTypeScript) return script(position, dataSize);
        if (type != f::TagTypeAudio && type != f::TagTypeVideo) {
            if (walk_.unknownTags.count == 0) walk_.firstUnknownType = type;
            walk_.unknownTags.add(position);
            return true;
        }
        StreamFacts& stream = type == f::TagTypeVideo ? walk_.video : walk_.audio;
        // With no data there is no flags byte. Such a tag leaves the stream's count and timestamps
        // alone, and beyond this point dataSize - 1 cannot wrap.
        if (dataSize == 0) {
            stream.noData.add(position);
            return true;
        }
        const uint8_t* flagsAt = bytes(position + f::TagHeaderSize, 1);
        if (!flagsAt) return false;
        const uint8_t flags = *flagsAt;
        if (dataSize == 1) stream.flagsOnly.add(position);
        if (timestamp > TimestampBits24) walk_.extendedTimestamps.add(position);
        // tags is raised further down, so 0 here means the stream's first tag with data. Up to
        // four bytes after the flags are kept for naming an enhanced codec by its FourCC; a
        // shorter tag gives fewer.
        if (stream.tags == 0) {
            stream.firstOffset = position;
            stream.firstFlags = flags;
            const size_t extra = dataSize - 1 < 4 ? dataSize - 1 : 4;
            if (extra) {
                const uint8_t* codecBytes = bytes(position + f::TagHeadRead, extra);
                if (!codecBytes) return false;
                std::memcpy(stream.firstCodecBytes, codecBytes, extra);
            }
            stream.firstTimestamp = stream.lastTimestamp = stream.highestTimestamp = timestamp;
        } else {
            step(stream, position, timestamp);
        }
        uint32_t shown = timestamp;
        if (type == f::TagTypeVideo && !(flags & EnhancedVideoBit) &&
            f::readVideoFlags(flags).codecId == VideoCodecH264 && dataSize >= 5) {
            // An H.264 frame is shown its composition offset, a signed 24-bit
            // number of milliseconds, after its timestamp.
            const uint8_t* avc = bytes(position + f::TagHeadRead, 4);
            if (!avc) return false;
            // Moving the 24 bits to the top and back again extends the sign: 0xFFFFD8 becomes -40.
            // A positive offset delays the picture, so timestamp 1000 with offset 80 is shown at
            // 1080; zero and negative offsets leave the timestamp as it is.
            const int32_t offset = int32_t(readBig24(avc + 1) << 8) >> 8;
            if (avc[0] == AvcPacketNalu && offset > 0) shown = timestamp + uint32_t(offset);
        }
        if (stream.tags == 0 || shown > stream.highestShown) stream.highestShown = shown;
        // Raised before video() and audio() run, so they see 1 for the first tag and compare with
        // its flags from 2 on.
        ++stream.tags;
        stream.payloadBytes += dataSize - 1;
        return type == f::TagTypeVideo ? video(position, dataSize, timestamp, flags)
                                       : audio(position, dataSize, timestamp, flags);
    }

    // Compares a tag with the one before it, not with the highest so far. Timestamps 0, 40, 80,
    // 9080, 9120 give a smallest step of 40, 120 steady milliseconds and one jump of 9000 from 80.
    // Equal timestamps change none of these.
    static void step(StreamFacts& stream, uint64_t position, uint32_t timestamp) {
        if (timestamp < stream.lastTimestamp) {
            if (stream.decreasing.count == 0) {
                stream.decreasingFrom = stream.lastTimestamp;
                stream.decreasingTo = timestamp;
            }
            stream.decreasing.add(position);
        } else if (timestamp > stream.lastTimestamp &&
                   (stream.smallestStep == 0 ||
                    timestamp - stream.lastTimestamp < stream.smallestStep)) {
            // 0 stands for no step measured yet, which is why equal timestamps are kept out.
            stream.smallestStep = timestamp - stream.lastTimestamp;
        }
        if (timestamp > stream.lastTimestamp && timestamp - stream.lastTimestamp <= TimestampJumpMs)
            stream.steadyMs += timestamp - stream.lastTimestamp;
        if (timestamp >= stream.lastTimestamp &&
            timestamp - stream.lastTimestamp > TimestampJumpMs) {
            const uint32_t gap = timestamp - stream.lastTimestamp;
            if (gap > stream.largestJump) {
                stream.largestJump = gap;
                stream.largestJumpOffset = position;
                stream.largestJumpFrom = stream.lastTimestamp;
            }
            stream.jumps.add(position);
        }
        // Follows the stream downwards too, so after a drop the next step is measured from the
        // lower value. The highest timestamp is kept apart and does not go down.
        stream.lastTimestamp = timestamp;
        if (timestamp > stream.highestTimestamp) stream.highestTimestamp = timestamp;
    }

    bool video(uint64_t position, uint32_t dataSize, uint32_t timestamp, uint8_t flags) {
        StreamFacts& stream = walk_.video;
        const f::VideoFlags decoded = f::readVideoFlags(flags);
        const uint8_t codec = decoded.codecId;
        // Changes are counted against the file's first video tag here, and against the deciding
        // tag in servedChange(). The two differ when the file opens with a codec that is not
        // listed.
        if (stream.tags > 1 && codec != f::readVideoFlags(stream.firstFlags).codecId) {
            if (stream.codecChanges.count == 0) stream.firstChangedFlags = flags;
            stream.codecChanges.add(position);
        }
        if (walk_.decidedVideoCodec == 0xFF) {
            if (isListedVideoCodec(codec)) {
                walk_.decidedVideoCodec = codec;
                decide(stream, flags);
            } else {
                stream.undecided.add(position);
            }
        } else if (codec != walk_.decidedVideoCodec) {
            servedChange(stream, position, flags);
        }
        // Until a codec is decided, a frame is empty only with no payload at all. Afterwards the
        // decided codec's skip bytes apply to tags of other codecs too.
        const uint32_t skip =
            walk_.decidedVideoCodec == 0xFF ? 0 : skipBytesOf(walk_.decidedVideoCodec);
        const bool key = decoded.frameType == f::FrameTypeKey;
        const bool command = decoded.frameType == f::FrameTypeCommand;
        if (command) stream.commandFrames.add(position);
        // A key frame with nothing after the skip bytes is as empty to the
        // editor as any other frame of no bytes; the plug-in serves a command
        // frame as an empty frame too.
        walk_.videoIndex.push_back({position, timestamp, dataSize - 1 <= skip || command, key});
        // The size test matters to picture(), which subtracts skip from the bytes it has read.
        if (key && codec == walk_.decidedVideoCodec && dataSize - 1 > skip)
            return picture(position, dataSize - 1, codec, skip);
        return true;
    }

    // A key frame's own picture header, in the codec the plug-in serves.
    bool picture(uint64_t position, uint32_t bodySize, uint8_t codec, uint32_t skip) {
        const bool vp6 = codec == f::VideoCodecVp6 || codec == f::VideoCodecVp6Alpha;
        // Screen video sizes are not looked at; returning true lets the walk go on.
        if (codec != f::VideoCodecH263 && !vp6) return true;
        const size_t count = std::min<size_t>(bodySize, skip + PictureHeaderBytes);
        const uint8_t* body = bytes(position + f::TagHeadRead, count);
        if (!body) return false;
        // A VP6 header begins after the skip bytes. H.263 has none, so it is parsed from the start
        // of the body.
        const std::optional<PictureSize> size =
            vp6 ? vp6PictureSize(body + skip, count - skip) : h263PictureSize(body, count);
        PictureFacts& pictures = walk_.pictures;
        // A header that cannot be parsed is passed over and neither sets the first size nor counts
        // as a change.
        if (!size) return true;
        if (!pictures.first) {
            pictures.first = size;
            pictures.firstOffset = position;
            // Kept because VP6 carries its size adjustment in the byte right after the flags.
            if (vp6) pictures.vp6Adjustment = body[0];
        } else if (*size != *pictures.first) {
            // Sizes are compared with the first one, not the previous one: 320x240, 640x480,
            // 320x240 counts one change. The first differing size is kept.
            if (pictures.changes.count == 0) pictures.changed = *size;
            pictures.changes.add(position);
        }
        return true;
    }

    bool audio(uint64_t position, uint32_t dataSize, uint32_t timestamp, uint8_t flags) {
        StreamFacts& stream = walk_.audio;
        const f::AudioFlags decoded = f::readAudioFlags(flags);
        const uint8_t format = decoded.soundFormat;
        if (stream.tags > 1) {
            const uint8_t first = stream.firstFlags;
            const bool pcm = format == f::SoundFormatPcm;
            if (format != f::readAudioFlags(first).soundFormat || (pcm && flags != first)) {
                if (stream.codecChanges.count == 0) stream.firstChangedFlags = flags;
                stream.codecChanges.add(position);
            }
        }
        if (walk_.decidedSoundFormat == 0xFF) {
            if (isListedSoundFormat(format)) {
                walk_.decidedSoundFormat = format;
                decide(stream, flags);
                if (isDecodedSoundFormat(format))
                    sound_.emplace(soundCodecOf(format), decoded.channels);
            } else {
                stream.undecided.add(position);
            }
        } else if (format != walk_.decidedSoundFormat ||
                   (format == f::SoundFormatPcm && flags != stream.decidingFlags)) {
            servedChange(stream, position, flags);
        }
        // 16-bit PCM is read for its byte order too, and then counts in the
        // sound like every other tag.
        if (walk_.decidedSoundFormat == f::SoundFormatPcm && flags == stream.decidingFlags &&
            decoded.bitsPerSample == 16 &&
            !pcm_.addTag(position + f::TagHeadRead, dataSize - 1, decoded.channels)) {
            walk_.readable = false;
            return false;
        }
        if (sound_) return decodedSound(position, dataSize - 1, timestamp);
        if (walk_.decidedSoundFormat == f::SoundFormatMp3) {
            mp3TagTimes_.push_back({position, timestamp});
            if (mp3Stream_.addTag(position, position + f::TagHeadRead, dataSize - 1)) return true;
            walk_.readable = false;
            return false;
        }
        // PCM is every audio tag's payload joined, those before the tag that
        // decides it and of other formats included.
        if (dataSize > 1) pcmTags_.push_back({position, timestamp, pcmBytes_});
        pcmBytes_ += dataSize - 1;
        return true;
    }

    // The samples the plug-in's decoder makes of a tag, from the codec's
    // layout: ADPCM's first byte and Speex's whole payload are read.
    bool decodedSound(uint64_t position, uint32_t bodySize, uint32_t timestamp) {
        const uint32_t needed = sound_->bytesNeeded(bodySize);
        const uint64_t body = position + f::TagHeadRead;
        const uint8_t* at = nullptr;
        if (needed > ReadWindow::Capacity) {
            if (!window_.copy(body, needed, payload_)) {
                walk_.readable = false;
                return false;
            }
            at = payload_.data();
        } else if (needed != 0) {
            at = bytes(body, needed);
            if (!at) return false;
        }
        const codec::SoundPacketCounter::Packet packet = sound_->addPacket(at, bodySize);
        if (packet.header && !walk_.speexHeader && sound_->hasSpeexHeader()) {
            walk_.speexHeader = sound_->speexHeader();
            walk_.speexHeaderOffset = position;
        }
        if (packet.samples == 0) return true;
        decodedTags_.push_back({position, timestamp, walk_.decodedSamples});
        walk_.decodedSamples += packet.samples;
        return true;
    }

    // The MP3 tags in which a frame begins, with their timestamps: both
    // lists are in file order.
    void mp3SoundTags() {
        // One pass over both lists suffices. tag stays on a match, so a second start in the same
        // tag would find it again; a start with no matching tag ends the loop.
        size_t tag = 0;
        walk_.soundTags.reserve(walk_.mp3.frameStarts.size());
        for (const Mp3FrameStart& start : walk_.mp3.frameStarts) {
            while (tag < mp3TagTimes_.size() && mp3TagTimes_[tag].offset != start.tag) ++tag;
            if (tag == mp3TagTimes_.size()) break;
            walk_.soundTags.push_back({start.tag, mp3TagTimes_[tag].timestamp, start.framesBefore});
        }
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<TagTime>().swap(mp3TagTimes_);
    }

    // The tags before the deciding one are all of codecs the plug-in does
    // not know, so each differs from the one it decides on.
    static void decide(StreamFacts& stream, uint8_t flags) {
        stream.decidingFlags = flags;
        // Copies the undecided tags as the first changes, and later ones are added behind them. If
        // there are none, the flags set below are replaced by the first servedChange().
        stream.servedCodecChanges = stream.undecided;
        stream.firstServedChangedFlags = stream.firstFlags;
    }

    static void servedChange(StreamFacts& stream, uint64_t position, uint8_t flags) {
        if (stream.servedCodecChanges.count == 0) stream.firstServedChangedFlags = flags;
        stream.servedCodecChanges.add(position);
    }

    bool script(uint64_t position, uint32_t dataSize) {
        walk_.scriptTags.add(position);
        // The AMF0 form of the name: string marker 2, length 10 in two bytes, then the text.
        static constexpr uint8_t Name[] = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e',
                                           't',  'a',  'D',  'a', 't', 'a'};
        if (dataSize < sizeof Name) return true;
        const uint64_t data = position + f::TagHeaderSize;
        const uint8_t* head = bytes(data, sizeof Name);
        if (!head) return false;
        if (std::memcmp(head, Name, sizeof Name) != 0) return true;
        // The first onMetaData is the one that is parsed; later ones raise the count.
        if (walk_.metadata) {
            ++walk_.metadata->count;
            return true;
        }
        Metadata& metadata = walk_.metadata.emplace();
        metadata.offset = position;
        metadata.count = 1;
        const size_t wanted = dataSize < MetadataReadLimit ? dataSize : MetadataReadLimit;
        std::vector<uint8_t> body;
        // The tag may be larger than one window read, so its body is copied into memory of its
        // own.
        if (!window_.copy(data, wanted, body)) {
            walk_.readable = false;
            return false;
        }
        std::string name;
        Amf0Budget budget;
        metadata.complete = readScriptData(body.data(), body.size(), name, metadata.value, budget,
                                           metadata.problem);
        // Set after parsing, so that the size limit is the problem reported, whatever the parser
        // made of the shortened data.
        if (dataSize > wanted) {
            metadata.complete = false;
            metadata.problem = "only the first " + std::to_string(wanted) + " bytes were read";
        }
        return true;
    }

    struct TagTime {
        uint64_t offset;
        uint32_t timestamp;
    };

    struct PendingTag {
        uint64_t position;
        f::TagHeader header;
    };

    ReadWindow window_;
    FileWalk walk_;
    std::vector<PendingTag> pending_;
    // Where the last confirmed tag's previous-tag size ends; the search made
    // from there, and whether it found a tag.
    uint64_t confirmedEnd_ = 0;
    uint64_t searchedFrom_ = UINT64_MAX;
    // A search made while tags waited, which found this tag: the walk goes
    // on there should it stop before a tag is confirmed.
    std::optional<uint64_t> earlyFound_;
    std::vector<TagTime> mp3TagTimes_;
    std::vector<SoundTagFacts> pcmTags_;
    uint64_t pcmBytes_ = 0;  // the audio payloads before this tag
    std::optional<codec::SoundPacketCounter> sound_;
    std::vector<SoundTagFacts> decodedTags_;
    std::vector<uint8_t> payload_;
    Mp3StreamWalk mp3Stream_{window_, walk_.mp3};
    PcmOrderWalk pcm_{window_, walk_.pcm};
};

}  // namespace

FileWalk walkFlv(ByteSource& source, std::vector<Mp3FrameAt>* mp3Frames) {
    return Walker(source, mp3Frames).run();
}

bool isDecodedSoundFormat(uint8_t format) {
    return format == f::SoundFormatAdpcm || format == f::SoundFormatNellymoser16kMono ||
           format == f::SoundFormatNellymoser8kMono || format == f::SoundFormatNellymoser ||
           format == f::SoundFormatG711ALaw || format == f::SoundFormatG711MuLaw ||
           format == f::SoundFormatSpeex;
}

}  // namespace corvalin::inspect
