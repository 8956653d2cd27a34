#include "flv_walk.h"

#include <algorithm>
#include <cstring>

#include "analysis/flv_format.h"
#include "inspect/mp3_stream.h"

namespace corvalin::inspect {

namespace {

namespace f = corvalin::flv;

// A step of more than this between two tags of one stream is a jump.
constexpr uint32_t TimestampJumpMs = 5000;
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

uint32_t be24(const uint8_t* b) { return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]; }
uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | be24(b + 1); }

bool isListedVideoCodec(uint8_t id) {
    return id == f::VideoCodecH263 || id == f::VideoCodecScreen || id == f::VideoCodecVp6 ||
           id == f::VideoCodecVp6Alpha || id == f::VideoCodecScreen2;
}

bool isListedSoundFormat(uint8_t format) {
    return format == f::SoundFormatPcm || format == f::SoundFormatAdpcm ||
           format == f::SoundFormatMp3 || format == f::SoundFormatNellymoser8kMono ||
           format == f::SoundFormatNellymoser;
}

uint32_t skipBytesOf(uint8_t codec) {
    if (codec == f::VideoCodecVp6) return f::Vp6SkipBytes;
    if (codec == f::VideoCodecVp6Alpha) return f::Vp6AlphaSkipBytes;
    return 0;
}

class Walker {
public:
    explicit Walker(ByteSource& source) : window_(source) {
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
        return std::move(walk_);
    }

private:
    const uint8_t* bytes(uint64_t offset, size_t count) {
        const uint8_t* at = window_.bytesAt(offset, count);
        if (!at) walk_.readable = false;
        return at;
    }

    bool header() {
        const uint64_t size = walk_.fileSize;
        const uint8_t* head = size >= f::FileHeaderSize ? bytes(0, f::FileHeaderSize)
                              : size >= 4               ? bytes(0, 4)
                                                        : nullptr;
        if (!head) return false;
        walk_.signature = be32(head) == f::SignatureVersion1;
        walk_.version = head[3];
        if (!walk_.signature) return false;
        if (size < f::FileHeaderSize) {
            walk_.headerCut = true;
            return false;
        }
        walk_.headerFlags = head[4];
        walk_.dataOffset = be32(head + f::DataOffsetField);
        if (walk_.dataOffset != f::FileHeaderSize && size >= FirstTagPosition + f::TagHeaderSize) {
            const uint8_t* at = bytes(FirstTagPosition, f::TagHeaderSize);
            if (!at) return false;
            const uint8_t type = at[f::TagTypeField];
            walk_.tagAtThirteen =
                (type == f::TagTypeAudio || type == f::TagTypeVideo || type == f::TagTypeScript) &&
                be24(at + f::DataSizeField) <= size - FirstTagPosition - f::TagHeaderSize;
        }
        return true;
    }

    void tags() {
        const uint64_t size = walk_.fileSize;
        uint64_t position = uint64_t(walk_.dataOffset) + f::PreviousTagSizeBytes;
        if (position > size) return;
        uint32_t expectedPrevious = 0;
        for (;;) {
            // The previous-tag size in front of this position.
            const uint8_t* previous = bytes(position - f::PreviousTagSizeBytes, 4);
            if (!previous) return;
            const uint32_t stated = be32(previous);
            if (stated != expectedPrevious) {
                if (walk_.prevTagSizes.count == 0) {
                    walk_.firstPrevTagSize = stated;
                    walk_.firstPrevTagExpected = expectedPrevious;
                }
                walk_.prevTagSizes.add(position - f::PreviousTagSizeBytes);
            }

            const uint64_t remaining = size - position;
            if (remaining < f::TagHeaderSize) {
                trailing(position, remaining);
                return;
            }
            const uint8_t* head = bytes(position, f::TagHeaderSize);
            if (!head) return;
            const uint8_t type = head[f::TagTypeField];
            const uint32_t dataSize = be24(head + f::DataSizeField);
            const uint32_t timestamp =
                be24(head + f::TimestampField) | uint32_t(head[f::TimestampExtensionField]) << 24;
            if (type == 0 && allZero(head, f::TagHeaderSize) && zerosToTheEnd(position)) {
                trailing(position, remaining);
                walk_.trailingZeros = true;
                return;
            }
            if (dataSize > remaining - f::TagHeaderSize) {
                walk_.truncated = true;
                walk_.truncatedOffset = position;
                walk_.truncatedType = type;
                walk_.truncatedDataSize = dataSize;
                return;
            }

            ++walk_.tags;
            if (!tag(position, type, dataSize, timestamp)) return;
            walk_.endOfTags = position + f::TagHeaderSize + dataSize;
            expectedPrevious = uint32_t(f::TagHeaderSize) + dataSize;
            position = walk_.endOfTags + f::PreviousTagSizeBytes;
            if (position > size) {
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

    static bool allZero(const uint8_t* b, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (b[i]) return false;
        return true;
    }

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

    bool tag(uint64_t position, uint8_t type, uint32_t dataSize, uint32_t timestamp) {
        if (type == f::TagTypeScript) return script(position, dataSize);
        if (type != f::TagTypeAudio && type != f::TagTypeVideo) {
            if (walk_.unknownTags.count == 0) walk_.firstUnknownType = type;
            walk_.unknownTags.add(position);
            return true;
        }
        StreamFacts& stream = type == f::TagTypeVideo ? walk_.video : walk_.audio;
        if (dataSize == 0) {
            stream.noData.add(position);
            return true;
        }
        const uint8_t* flagsAt = bytes(position + f::TagHeaderSize, 1);
        if (!flagsAt) return false;
        const uint8_t flags = *flagsAt;
        if (dataSize == 1) stream.flagsOnly.add(position);
        if (timestamp > TimestampBits24) walk_.extendedTimestamps.add(position);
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
            (flags & f::VideoCodecIdMask) == VideoCodecH264 && dataSize >= 5) {
            // An H.264 frame is shown its composition offset, a signed 24-bit
            // number of milliseconds, after its timestamp.
            const uint8_t* avc = bytes(position + f::TagHeadRead, 4);
            if (!avc) return false;
            const int32_t offset = int32_t(be24(avc + 1) << 8) >> 8;
            if (avc[0] == AvcPacketNalu && offset > 0) shown = timestamp + uint32_t(offset);
        }
        if (stream.tags == 0 || shown > stream.highestShown) stream.highestShown = shown;
        ++stream.tags;
        stream.payloadBytes += dataSize - 1;
        return type == f::TagTypeVideo ? video(position, dataSize, timestamp, flags)
                                       : audio(position, dataSize, flags);
    }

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
            stream.smallestStep = timestamp - stream.lastTimestamp;
        }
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
        stream.lastTimestamp = timestamp;
        if (timestamp > stream.highestTimestamp) stream.highestTimestamp = timestamp;
    }

    bool video(uint64_t position, uint32_t dataSize, uint32_t timestamp, uint8_t flags) {
        StreamFacts& stream = walk_.video;
        const uint8_t codec = flags & f::VideoCodecIdMask;
        if (stream.tags > 1 && codec != (stream.firstFlags & f::VideoCodecIdMask)) {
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
        const uint32_t skip =
            walk_.decidedVideoCodec == 0xFF ? 0 : skipBytesOf(walk_.decidedVideoCodec);
        const bool key = (flags >> f::VideoFrameTypeShift) == f::FrameTypeKey;
        const bool command = (flags >> f::VideoFrameTypeShift) == f::FrameTypeCommand;
        if (command) stream.commandFrames.add(position);
        // A key frame with nothing after the skip bytes is as empty to the
        // editor as any other frame of no bytes; the plug-in serves a command
        // frame as an empty frame too.
        walk_.videoIndex.push_back({position, timestamp, dataSize - 1 <= skip || command, key});
        return true;
    }

    bool audio(uint64_t position, uint32_t dataSize, uint8_t flags) {
        StreamFacts& stream = walk_.audio;
        const uint8_t format = flags >> f::SoundFormatShift;
        if (stream.tags > 1) {
            const uint8_t first = stream.firstFlags;
            const bool pcm = format == f::SoundFormatPcm;
            if (format != (first >> f::SoundFormatShift) || (pcm && flags != first)) {
                if (stream.codecChanges.count == 0) stream.firstChangedFlags = flags;
                stream.codecChanges.add(position);
            }
        }
        if (walk_.decidedSoundFormat == 0xFF) {
            if (isListedSoundFormat(format)) {
                walk_.decidedSoundFormat = format;
                decide(stream, flags);
            } else {
                stream.undecided.add(position);
            }
        } else if (format != walk_.decidedSoundFormat ||
                   (format == f::SoundFormatPcm && flags != stream.decidingFlags)) {
            servedChange(stream, position, flags);
        }
        if (walk_.decidedSoundFormat == f::SoundFormatMp3) {
            if (mp3Stream_.addTag(position, position + f::TagHeadRead, dataSize - 1)) return true;
            walk_.readable = false;
            return false;
        }
        return true;
    }

    // The tags before the deciding one are all of codecs the plug-in does
    // not know, so each differs from the one it decides on.
    static void decide(StreamFacts& stream, uint8_t flags) {
        stream.decidingFlags = flags;
        stream.servedCodecChanges = stream.undecided;
        stream.firstServedChangedFlags = stream.firstFlags;
    }

    static void servedChange(StreamFacts& stream, uint64_t position, uint8_t flags) {
        if (stream.servedCodecChanges.count == 0) stream.firstServedChangedFlags = flags;
        stream.servedCodecChanges.add(position);
    }

    bool script(uint64_t position, uint32_t dataSize) {
        walk_.scriptTags.add(position);
        static constexpr uint8_t Name[] = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e',
                                           't',  'a',  'D',  'a', 't', 'a'};
        if (dataSize < sizeof Name) return true;
        const uint64_t data = position + f::TagHeaderSize;
        const uint8_t* head = bytes(data, sizeof Name);
        if (!head) return false;
        if (std::memcmp(head, Name, sizeof Name) != 0) return true;
        if (walk_.metadata) {
            ++walk_.metadata->count;
            return true;
        }
        Metadata& metadata = walk_.metadata.emplace();
        metadata.offset = position;
        metadata.count = 1;
        const size_t wanted = dataSize < MetadataReadLimit ? dataSize : MetadataReadLimit;
        std::vector<uint8_t> body;
        if (!window_.copy(data, wanted, body)) {
            walk_.readable = false;
            return false;
        }
        std::string name;
        Amf0Budget budget;
        metadata.complete = readScriptData(body.data(), body.size(), name, metadata.value, budget,
                                           metadata.problem);
        if (dataSize > wanted) {
            metadata.complete = false;
            metadata.problem = "only the first " + std::to_string(wanted) + " bytes were read";
        }
        return true;
    }

    ReadWindow window_;
    FileWalk walk_;
    Mp3StreamWalk mp3Stream_{window_, walk_.mp3};
};

}  // namespace

FileWalk walkFlv(ByteSource& source) { return Walker(source).run(); }

}  // namespace corvalin::inspect
