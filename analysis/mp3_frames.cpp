// Cuts the MP3 stream of a file into whole MPEG audio Layer III frames, so
// that the audio can be served one frame per sample.

#include "mp3_frames.h"

#include <cstring>

#include "analysis.h"

namespace corvalin {

namespace {

constexpr uint32_t HeaderBytes = 4;

// Fields of the 32-bit frame header.
constexpr uint32_t SyncMask = 0xFFE00000;
constexpr unsigned VersionShift = 19;
constexpr uint32_t VersionMask = 0x3;
constexpr uint32_t VersionMpeg1 = 3;
constexpr uint32_t VersionReserved = 1;
constexpr unsigned LayerShift = 17;
constexpr uint32_t LayerMask = 0x3;
constexpr uint32_t LayerIII = 1;
constexpr unsigned BitRateShift = 12;
constexpr uint32_t BitRateMask = 0xF;
constexpr uint32_t BitRateFree = 0;
constexpr uint32_t BitRateBad = 15;
constexpr unsigned FrequencyShift = 10;
constexpr uint32_t FrequencyMask = 0x3;
constexpr uint32_t FrequencyReserved = 3;
constexpr unsigned PaddingShift = 9;
constexpr unsigned ChannelModeShift = 6;
constexpr uint32_t ChannelModeMask = 0x3;
constexpr uint32_t ChannelModeMono = 3;

// Layer III bit rates in kbit/s by index: MPEG-1, and MPEG-2 / MPEG-2.5.
constexpr uint32_t Mpeg1BitRates[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                        112, 128, 160, 192, 224, 256, 320};
constexpr uint32_t Mpeg2BitRates[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                        64, 80, 96, 112, 128, 144, 160};

// Sampling frequencies by version field (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index.
constexpr uint32_t Frequencies[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Bytes per frame are this many times the bit rate over the sampling rate:
// 1152 samples / 8 bits for MPEG-1, 576 / 8 for the others.
constexpr uint32_t Mpeg1Coefficient = 144;
constexpr uint32_t Mpeg2Coefficient = 72;

// The version, bit rate and frequency fields side by side, as one index.
constexpr unsigned LengthKeyShift = FrequencyShift;
constexpr uint32_t LengthKeyCount = 1u << (VersionShift + 2 - LengthKeyShift);

// The length without padding of a frame whose version, bit rate and frequency
// fields form key, or 0 when they describe no frame that can be measured.
constexpr uint32_t unpaddedLength(uint32_t key) {
    const uint32_t header = key << LengthKeyShift;
    const uint32_t version = (header >> VersionShift) & VersionMask;
    const uint32_t bitRateIndex = (header >> BitRateShift) & BitRateMask;
    const uint32_t frequencyIndex = (header >> FrequencyShift) & FrequencyMask;
    if (version == VersionReserved || bitRateIndex == BitRateFree || bitRateIndex == BitRateBad ||
        frequencyIndex == FrequencyReserved)
        return 0;
    const bool mpeg1 = version == VersionMpeg1;
    const uint32_t bitRate = (mpeg1 ? Mpeg1BitRates : Mpeg2BitRates)[bitRateIndex] * 1000;
    const uint32_t frequency = Frequencies[version][frequencyIndex];
    const uint32_t coefficient = mpeg1 ? Mpeg1Coefficient : Mpeg2Coefficient;
    return coefficient * bitRate / frequency;
}

// Every length worked out once, before the program runs: the splitter meets a
// frame header every few hundred bytes of audio, and a division per frame
// showed in the time open takes.
struct UnpaddedLengths {
    uint16_t bytes[LengthKeyCount] = {};
    constexpr UnpaddedLengths() {
        for (uint32_t key = 0; key < LengthKeyCount; ++key)
            bytes[key] = uint16_t(unpaddedLength(key));
    }
};
constexpr UnpaddedLengths FrameLengths;

uint32_t readBigEndian32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

// The fields two frames of one stream share: version, layer and sampling
// frequency.
constexpr uint32_t StreamFieldsMask =
    (VersionMask << VersionShift) | (LayerMask << LayerShift) | (FrequencyMask << FrequencyShift);
constexpr uint8_t FirstSyncByte = 0xFF;

// ID3v2: "ID3", a major version of 2, 3 or 4, a revision other than 0xFF, a
// flags byte, and a 28-bit size in four bytes of seven bits each, counting
// what follows the 10 header bytes; a version 4 tag with its footer flag set
// has 10 more bytes at the end.
constexpr uint32_t Id3HeaderBytes = 10;
constexpr uint32_t Id3FooterBytes = 10;
constexpr uint8_t Id3FooterFlag = 0x10;
constexpr uint8_t Id3Signature[3] = {'I', 'D', '3'};

// What the first bytes at a position say of an ID3v2 tag there.
enum class Id3Answer { No, NeedMore, Yes };

// bytes holds the first `count` bytes at the position, fewer than 10 only
// where the stream has no more yet.
Id3Answer id3Tag(const uint8_t* bytes, uint32_t count, uint64_t& length) {
    for (uint32_t i = 0; i < count && i < Id3HeaderBytes; ++i) {
        const uint8_t b = bytes[i];
        const bool fits = i < 3    ? b == Id3Signature[i]
                          : i == 3 ? b >= 2 && b <= 4
                          : i == 4 ? b != 0xFF
                          : i == 5 ? true
                                   : b < 0x80;
        if (!fits) return Id3Answer::No;
    }
    if (count < Id3HeaderBytes) return Id3Answer::NeedMore;
    const uint32_t size = (uint32_t(bytes[6]) << 21) | (uint32_t(bytes[7]) << 14) |
                          (uint32_t(bytes[8]) << 7) | uint32_t(bytes[9]);
    length = uint64_t(Id3HeaderBytes) + size;
    if (bytes[3] == 4 && (bytes[5] & Id3FooterFlag)) length += Id3FooterBytes;
    return Id3Answer::Yes;
}

// The length of the frame that header starts, header included, or 0 when it
// is not a Layer III frame header that can be measured.
uint32_t frameLength(uint32_t header) {
    constexpr uint32_t FixedMask = SyncMask | (LayerMask << LayerShift);
    constexpr uint32_t FixedBits = SyncMask | (LayerIII << LayerShift);
    if ((header & FixedMask) != FixedBits) return 0;
    const uint32_t length = FrameLengths.bytes[(header >> LengthKeyShift) & (LengthKeyCount - 1)];
    if (length == 0) return 0;
    return length + ((header >> PaddingShift) & 1);
}

}  // namespace

// The bytes a decision is made on: those carried from earlier tags, then the
// tag being added (none at the end of the stream). Positions are the
// stream's.
struct Mp3StreamSplitter::View {
    const Mp3StreamSplitter& splitter;
    const uint8_t* tag;
    uint64_t tagStart;
    uint32_t tagSize;
    uint32_t tagIndex;

    uint64_t carryStart() const { return tagStart - splitter.carryLength_; }
    uint64_t end() const { return tagStart + tagSize; }
    uint8_t at(uint64_t position) const {
        return position >= tagStart ? tag[position - tagStart]
                                    : splitter.carry_[position - carryStart()];
    }
    void copy(uint64_t position, uint32_t count, uint8_t* out) const {
        for (uint32_t i = 0; i < count; ++i) out[i] = at(position + i);
    }
    // The four bytes at position, all of which the view holds.
    uint32_t word(uint64_t position) const {
        if (position >= tagStart) return readBigEndian32(tag + (position - tagStart));
        uint8_t bytes[HeaderBytes];
        copy(position, HeaderBytes, bytes);
        return readBigEndian32(bytes);
    }
    // The piece of the carry that holds position, which lies before tagStart.
    uint32_t pieceOf(uint64_t position) const {
        const auto offset = uint32_t(position - carryStart());
        uint32_t i = splitter.pieceCount_ - 1;
        while (i > 0 && splitter.pieces_[i].start > offset) --i;
        return i;
    }
    // Where the tag that holds position ends, in the stream: where the next
    // tag with any bytes begins.
    uint64_t tagEnd(uint64_t position) const {
        if (position >= tagStart) return end();
        const uint32_t i = pieceOf(position);
        return i + 1 < splitter.pieceCount_ ? carryStart() + splitter.pieces_[i + 1].start
                                            : tagStart;
    }
};

void Mp3StreamSplitter::addTag(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                               std::vector<Mp3FrameEntry>& frames) {
    // An empty tag adds nothing to the stream; the tags around it meet.
    if (!payload || payloadSize == 0) return;
    const uint64_t tagStart = streamEnd_;
    streamEnd_ += payloadSize;
    if (position_ == tagStart && pendingId3Count_ == 0) {
        // Most tags hold whole frames from their first byte on: with nothing
        // carried or pending, those are taken here without the view's tests.
        const bool none = frames.empty();
        uint32_t at = 0;
        uint32_t longest = longestFrame_;
        while (payloadSize - at >= HeaderBytes) {
            const uint32_t length = frameLength(readBigEndian32(payload + at));
            if (length == 0 || length > payloadSize - at) break;
            frames.push_back({tagIndex, at, length});
            longest = length > longest ? length : longest;
            at += length;
        }
        longestFrame_ = longest;
        if (none && at != 0) firstHeader_ = readBigEndian32(payload);
        position_ = tagStart + at;
        if (at == payloadSize) return;
    } else {
        resolveId3(frames);
    }
    const View view{*this, payload, tagStart, payloadSize, tagIndex};
    run(view, frames, false);
    keepUndecided(view);
}

// An ID3v2 tag that the stream now holds whole was one after all: what was
// found inside it goes, and the walk goes on after it. The outermost one
// reached decides; those inside it go with it.
void Mp3StreamSplitter::resolveId3(std::vector<Mp3FrameEntry>& frames) {
    for (uint32_t i = 0; i < pendingId3Count_; ++i) {
        if (pendingId3_[i].end > streamEnd_) continue;
        frames.resize(pendingId3_[i].frameMark);
        firstHeader_ = frames.empty() ? 0 : firstHeader_;
        longestFrame_ = 0;
        for (const Mp3FrameEntry& frame : frames)
            longestFrame_ = frame.frameLength > longestFrame_ ? frame.frameLength : longestFrame_;
        position_ = pendingId3_[i].end;
        pendingId3Count_ = i;
        return;
    }
}

void Mp3StreamSplitter::finish(std::vector<Mp3FrameEntry>& frames) {
    const View view{*this, nullptr, streamEnd_, 0, 0};
    run(view, frames, true);
    // An ID3v2 tag still waiting runs past the end of the stream: it was not
    // one, and what was found after the tag it began in stands.
    pendingId3Count_ = 0;
    carryLength_ = 0;
    pieceCount_ = 0;
    position_ = streamEnd_;
}

// Decides at position_ and moves it on, until the view's end or until a
// decision needs bytes the view does not hold yet; atEnd says there will be
// none.
void Mp3StreamSplitter::run(const View& view, std::vector<Mp3FrameEntry>& frames, bool atEnd) {
    const uint64_t end = view.end();
    while (position_ < end) {
        const uint64_t p = position_;
        const uint64_t available = end - p;
        const uint8_t first = view.at(p);
        if (first != FirstSyncByte && first != Id3Signature[0]) {
            // Neither a frame nor an ID3v2 tag begins here.
            position_ = view.tagEnd(p);
            continue;
        }
        if (available >= HeaderBytes) {
            const uint32_t header = view.word(p);
            if (const uint32_t length = frameLength(header); length != 0) {
                const uint64_t frameEnd = p + length;
                if (available < length) {
                    if (!atEnd) return;  // the rest of the frame is still to come
                    position_ = view.tagEnd(p);
                    continue;
                }
                bool whole = frameEnd <= view.tagEnd(p);
                if (!whole) {
                    // No tag boundary confirms where it ends: the header after it must.
                    if (available >= length + HeaderBytes) {
                        const uint32_t next = view.word(frameEnd);
                        whole = frameLength(next) != 0 && ((next ^ header) & StreamFieldsMask) == 0;
                    } else if (!atEnd) {
                        return;  // the header after it is still to come
                    } else {
                        whole = available == length;
                    }
                }
                if (whole) {
                    append(view, p, length, header, frames);
                    position_ = frameEnd;
                } else {
                    position_ = view.tagEnd(p);
                }
                continue;
            }
        } else if (!atEnd) {
            return;  // too few bytes yet to tell
        }
        uint8_t head[Id3HeaderBytes];
        const auto count = uint32_t(available < Id3HeaderBytes ? available : Id3HeaderBytes);
        view.copy(p, count, head);
        uint64_t length = 0;
        const Id3Answer id3 = id3Tag(head, count, length);
        if (id3 == Id3Answer::NeedMore && !atEnd) return;
        if (id3 == Id3Answer::Yes && length <= available) {
            position_ = p + length;
            continue;
        }
        // Whether the stream holds an ID3v2 tag that runs past the view is
        // known only when it gets there; until then it is taken as not there.
        if (id3 == Id3Answer::Yes && !atEnd) pendId3(p + length, frames.size());
        position_ = view.tagEnd(p);
    }
}

void Mp3StreamSplitter::pendId3(uint64_t end, size_t frameMark) {
    if (pendingId3Count_ != 0) {
        // One that ends no earlier than the one it lies in stands or falls
        // with it: the stream holds neither, or the outer one takes it away.
        if (end >= pendingId3_[pendingId3Count_ - 1].end) return;
        if (pendingId3Count_ == PendingId3Capacity) return;
    }
    pendingId3_[pendingId3Count_++] = {frameMark, end};
}

// Keeps the bytes from position_ to the end of the view for the next tag,
// with the tags they come from. Only the cases that wait leave any, and each
// waits for less than CarryCapacity bytes: a frame (at most 1441 bytes) and
// the first three bytes of the header after it, a cut header, or the first
// nine bytes of an ID3v2 header.
void Mp3StreamSplitter::keepUndecided(const View& view) {
    const uint64_t end = view.end();
    // The second test never holds; it keeps a mistake in the cases above
    // from writing past the buffer.
    if (position_ >= end || end - position_ > CarryCapacity) {
        position_ = position_ < end ? end : position_;
        carryLength_ = 0;
        pieceCount_ = 0;
        return;
    }
    const auto kept = uint32_t(end - position_);
    uint32_t pieces = 0;
    uint32_t length = 0;
    if (position_ < view.tagStart) {
        const uint32_t from = uint32_t(position_ - view.carryStart());
        const uint32_t first = view.pieceOf(position_);
        const uint32_t tagOffset =
            (first == 0 ? carryTagOffset_ : 0) + (from - pieces_[first].start);
        for (uint32_t i = first; i < pieceCount_; ++i)
            pieces_[pieces++] = {pieces_[i].tagIndex, i == first ? 0 : pieces_[i].start - from};
        carryTagOffset_ = tagOffset;
        length = carryLength_ - from;
        std::memmove(carry_, carry_ + from, length);
        pieces_[pieces++] = {view.tagIndex, length};
        std::memcpy(carry_ + length, view.tag, view.tagSize);
    } else {
        const auto from = uint32_t(position_ - view.tagStart);
        pieces_[pieces++] = {view.tagIndex, 0};
        carryTagOffset_ = from;
        std::memcpy(carry_, view.tag + from, kept);
    }
    carryLength_ = kept;
    pieceCount_ = pieces;
}

void Mp3StreamSplitter::append(const View& view, uint64_t position, uint32_t length,
                               uint32_t header, std::vector<Mp3FrameEntry>& frames) {
    uint32_t tagIndex = view.tagIndex;
    uint32_t offset = 0;
    if (position >= view.tagStart) {
        offset = uint32_t(position - view.tagStart);
    } else {
        const uint32_t i = view.pieceOf(position);
        tagIndex = pieces_[i].tagIndex;
        offset = uint32_t(position - view.carryStart()) - pieces_[i].start +
                 (i == 0 ? carryTagOffset_ : 0);
    }
    if (frames.empty()) firstHeader_ = header;
    if (length > longestFrame_) longestFrame_ = length;
    frames.push_back({tagIndex, offset, length});
}

bool mp3HeaderFormat(uint32_t header, uint32_t& sampleRate, uint32_t& channelCount) {
    if (frameLength(header) == 0) return false;
    sampleRate = Frequencies[(header >> VersionShift) & VersionMask]
                            [(header >> FrequencyShift) & FrequencyMask];
    channelCount = ((header >> ChannelModeShift) & ChannelModeMask) == ChannelModeMono ? 1 : 2;
    return true;
}

// One payload as a stream of its own.
void splitMp3Frames(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                    std::vector<Mp3FrameEntry>& frames) {
    std::vector<Mp3FrameEntry> found;
    Mp3StreamSplitter splitter;
    splitter.addTag(payload, payloadSize, tagIndex, found);
    splitter.finish(found);
    frames.insert(frames.end(), found.begin(), found.end());
}

}  // namespace corvalin
