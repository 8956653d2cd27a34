#include "flv_walk.h"

#include <algorithm>
#include <cstring>

#include "analysis/flv_format.h"
#include "base/byte_order.h"
#include "inspect/mp3_stream.h"
#include "inspect/pcm_order.h"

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
        if (walk_.decidedSoundFormat == f::SoundFormatPcm) walk_.soundTags = std::move(pcmTags_);
        if (sound_) walk_.soundTags = std::move(decodedTags_);
        mp3SoundTags();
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
        walk_.signature = readBig32(head) == f::SignatureVersion1;
        walk_.version = head[3];
        if (!walk_.signature) return false;
        if (size < f::FileHeaderSize) {
            walk_.headerCut = true;
            return false;
        }
        walk_.headerFlags = head[4];
        walk_.dataOffset = readBig32(head + f::DataOffsetField);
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

    void tags() {
        const uint64_t size = walk_.fileSize;
        uint64_t position = uint64_t(walk_.dataOffset) + f::PreviousTagSizeBytes;
        if (position > size) return;
        uint32_t expectedPrevious = 0;
        for (;;) {
            // The previous-tag size in front of this position.
            const uint8_t* previous = bytes(position - f::PreviousTagSizeBytes, 4);
            if (!previous) return;
            const uint32_t stated = readBig32(previous);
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
            const f::TagHeader header = f::readTagHeader(head);
            if (header.type == 0 && allZero(head, f::TagHeaderSize) && zerosToTheEnd(position)) {
                trailing(position, remaining);
                walk_.trailingZeros = true;
                return;
            }
            if (header.dataSize > remaining - f::TagHeaderSize) {
                walk_.truncated = true;
                walk_.truncatedOffset = position;
                walk_.truncatedType = header.type;
                walk_.truncatedDataSize = header.dataSize;
                return;
            }

            ++walk_.tags;
            if (!tag(position, header)) return;
            walk_.endOfTags = position + f::TagHeaderSize + header.dataSize;
            expectedPrevious = uint32_t(f::TagHeaderSize) + header.dataSize;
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
            f::readVideoFlags(flags).codecId == VideoCodecH264 && dataSize >= 5) {
            // An H.264 frame is shown its composition offset, a signed 24-bit
            // number of milliseconds, after its timestamp.
            const uint8_t* avc = bytes(position + f::TagHeadRead, 4);
            if (!avc) return false;
            const int32_t offset = int32_t(readBig24(avc + 1) << 8) >> 8;
            if (avc[0] == AvcPacketNalu && offset > 0) shown = timestamp + uint32_t(offset);
        }
        if (stream.tags == 0 || shown > stream.highestShown) stream.highestShown = shown;
        ++stream.tags;
        stream.payloadBytes += dataSize - 1;
        return type == f::TagTypeVideo ? video(position, dataSize, timestamp, flags)
                                       : audio(position, dataSize, timestamp, flags);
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
        stream.lastTimestamp = timestamp;
        if (timestamp > stream.highestTimestamp) stream.highestTimestamp = timestamp;
    }

    bool video(uint64_t position, uint32_t dataSize, uint32_t timestamp, uint8_t flags) {
        StreamFacts& stream = walk_.video;
        const f::VideoFlags decoded = f::readVideoFlags(flags);
        const uint8_t codec = decoded.codecId;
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
        const uint32_t skip =
            walk_.decidedVideoCodec == 0xFF ? 0 : skipBytesOf(walk_.decidedVideoCodec);
        const bool key = decoded.frameType == f::FrameTypeKey;
        const bool command = decoded.frameType == f::FrameTypeCommand;
        if (command) stream.commandFrames.add(position);
        // A key frame with nothing after the skip bytes is as empty to the
        // editor as any other frame of no bytes; the plug-in serves a command
        // frame as an empty frame too.
        walk_.videoIndex.push_back({position, timestamp, dataSize - 1 <= skip || command, key});
        if (key && codec == walk_.decidedVideoCodec && dataSize - 1 > skip)
            return picture(position, dataSize - 1, codec, skip);
        return true;
    }

    // A key frame's own picture header, in the codec the plug-in serves.
    bool picture(uint64_t position, uint32_t bodySize, uint8_t codec, uint32_t skip) {
        const bool vp6 = codec == f::VideoCodecVp6 || codec == f::VideoCodecVp6Alpha;
        if (codec != f::VideoCodecH263 && !vp6) return true;
        const size_t count = std::min<size_t>(bodySize, skip + PictureHeaderBytes);
        const uint8_t* body = bytes(position + f::TagHeadRead, count);
        if (!body) return false;
        const std::optional<PictureSize> size =
            vp6 ? vp6PictureSize(body + skip, count - skip) : h263PictureSize(body, count);
        PictureFacts& pictures = walk_.pictures;
        if (!size) return true;
        if (!pictures.first) {
            pictures.first = size;
            pictures.firstOffset = position;
            if (vp6) pictures.vp6Adjustment = body[0];
        } else if (*size != *pictures.first) {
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
        size_t tag = 0;
        walk_.soundTags.reserve(walk_.mp3.frameStarts.size());
        for (const Mp3FrameStart& start : walk_.mp3.frameStarts) {
            while (tag < mp3TagTimes_.size() && mp3TagTimes_[tag].offset != start.tag) ++tag;
            if (tag == mp3TagTimes_.size()) break;
            walk_.soundTags.push_back({start.tag, mp3TagTimes_[tag].timestamp, start.framesBefore});
        }
        std::vector<TagTime>().swap(mp3TagTimes_);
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

    struct TagTime {
        uint64_t offset;
        uint32_t timestamp;
    };

    ReadWindow window_;
    FileWalk walk_;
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

FileWalk walkFlv(ByteSource& source) { return Walker(source).run(); }

bool isDecodedSoundFormat(uint8_t format) {
    return format == f::SoundFormatAdpcm || format == f::SoundFormatNellymoser16kMono ||
           format == f::SoundFormatNellymoser8kMono || format == f::SoundFormatNellymoser ||
           format == f::SoundFormatG711ALaw || format == f::SoundFormatG711MuLaw ||
           format == f::SoundFormatSpeex;
}

}  // namespace corvalin::inspect
