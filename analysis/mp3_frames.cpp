// Cuts the MP3 stream of a file into whole MPEG audio Layer III frames, so
// that the audio can be served one frame per sample.

#include "mp3_frames.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/force_inline.h"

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

// The next byte equal to value in [from, end), or end.
const uint8_t* findByte(const uint8_t* from, const uint8_t* end, uint8_t value) {
    if (from >= end) return end;
    const void* found = std::memchr(from, value, size_t(end - from));
    return found ? static_cast<const uint8_t*>(found) : end;
}

// Whether b can follow a sync byte in a Layer III header: the rest of the
// sync, a version other than the reserved one, and the layer.
bool secondHeaderByte(uint8_t b) {
    const uint32_t bits = uint32_t(b) << 16;
    return (bits & 0x00E00000u) == 0x00E00000u && ((bits >> LayerShift) & LayerMask) == LayerIII &&
           ((bits >> VersionShift) & VersionMask) != VersionReserved;
}

}  // namespace

// --- the cursor -----------------------------------------------------------

void Mp3StreamSplitter::Cursor::add(const uint8_t* payload, uint32_t size, uint32_t tagIndex) {
    tag_ = payload;
    tagStart_ = end_;
    spans_[spanCount_++] = {end_, tagIndex, 0};
    end_ += size;
}

bool Mp3StreamSplitter::Cursor::keepFrom(uint64_t position) {
    if (position >= end_ || end_ - position > CarryCapacity) {
        clear();
        return position >= end_;
    }
    if (position >= tagStart_) {
        // What waits begins in the tag being added, as it most often does.
        const Span& tag = spans_[spanCount_ - 1];
        spans_[0] = {position, tag.tagIndex, tag.offsetInTag + uint32_t(position - tag.start)};
        spanCount_ = 1;
        carryLength_ = uint32_t(end_ - position);
        std::memcpy(carry_, tag_ + (position - tagStart_), carryLength_);
    } else {
        // It begins in the carried bytes: those from it on move to the front
        // unless they are there already (it still waits where it waited),
        // and the tag's bytes follow them.
        if (position != carryStart()) {
            const uint32_t first = spanOf(position);
            spans_[first].offsetInTag += uint32_t(position - spans_[first].start);
            spans_[first].start = position;
            if (first != 0) {
                std::copy(spans_ + first, spans_ + spanCount_, spans_);
                spanCount_ -= first;
            }
            const auto from = uint32_t(position - carryStart());
            carryLength_ -= from;
            std::memmove(carry_, carry_ + from, carryLength_);
        }
        std::memcpy(carry_ + carryLength_, tag_, size_t(end_ - tagStart_));
        carryLength_ += uint32_t(end_ - tagStart_);
    }
    tagStart_ = end_;
    tag_ = nullptr;
    return true;
}

void Mp3StreamSplitter::Cursor::clear() {
    carryLength_ = 0;
    spanCount_ = 0;
    tagStart_ = end_;
    tag_ = nullptr;
}

// --- the walk ---------------------------------------------------------------

// addTag meets nearly every tag with the loop below alone, and a call per
// tag there cost open 6 % more instructions: the loop is taken inline.
// Takes the frames that follow one another inside payload from at on, each
// of which its tag confirms; returns where they end.
CORVALIN_FORCE_INLINE uint32_t Mp3StreamSplitter::takeInside(const uint8_t* payload,
                                                             uint32_t payloadSize, uint32_t at,
                                                             uint32_t tagIndex,
                                                             std::vector<Mp3FrameEntry>& frames) {
    const uint32_t from = at;
    const bool none = frames.empty();
    uint32_t longest = longestFrame_;
    while (payloadSize - at >= HeaderBytes) {
        const uint32_t length = frameLength(readBig32(payload + at));
        if (length == 0 || length > payloadSize - at) break;
        frames.push_back({tagIndex, at, length});
        longest = length > longest ? length : longest;
        at += length;
    }
    longestFrame_ = longest;
    if (none && at != from) firstHeader_ = readBig32(payload + from);
    return at;
}

void Mp3StreamSplitter::addTag(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                               std::vector<Mp3FrameEntry>& frames) {
    // An empty tag adds nothing to the stream; the tags around it meet.
    if (!payload || payloadSize == 0) return;
    const uint64_t tagStart = cursor_.end();
    // A tag's first byte is a boundary, whatever came before it.
    if (position_ == tagStart) state_ = State::AtBoundary;
    if (position_ == tagStart && pendingId3_.empty()) {
        // Most tags hold whole frames from their first byte on: with nothing
        // carried or pending, those are taken here without the cursor.
        position_ = tagStart + takeInside(payload, payloadSize, 0, tagIndex, frames);
        if (position_ == tagStart + payloadSize) {
            cursor_.pass(payloadSize);
            return;
        }
    }
    cursor_.add(payload, payloadSize, tagIndex);
    if (!pendingId3_.empty()) resolveId3(frames);
    run(frames, false);
    if (!cursor_.keepFrom(position_)) position_ = cursor_.end();
}

void Mp3StreamSplitter::finish(std::vector<Mp3FrameEntry>& frames) {
    run(frames, true);
    // An ID3v2 tag still waiting runs past the end of the stream: it was not
    // one, and what was found after its header stands.
    pendingId3_.clear();
    cursor_.clear();
    position_ = cursor_.end();
    state_ = State::AtBoundary;
}

// The outermost pending ID3v2 tag that a stream ending at streamEnd holds
// whole, or the count of them when it holds none.
size_t Mp3StreamSplitter::reachedId3(uint64_t streamEnd) const {
    size_t i = 0;
    while (i < pendingId3_.size() && pendingId3_[i].end > streamEnd) ++i;
    return i;
}

// An ID3v2 tag that the stream now holds whole was one after all: what was
// found after its header goes, and the walk goes on after it. The outermost
// one reached decides; those inside it go with it.
void Mp3StreamSplitter::resolveId3(std::vector<Mp3FrameEntry>& frames) {
    const size_t i = reachedId3(cursor_.end());
    if (i == pendingId3_.size()) return;
    const PendingId3& pending = pendingId3_[i];
    frames.resize(pending.frameMark);
    if (frames.empty()) firstHeader_ = 0;
    longestFrame_ = pending.longestFrame;
    position_ = pending.end;
    state_ = State::AtBoundary;
    pendingId3_.resize(i);
}

size_t Mp3StreamSplitter::framesLeftBy(uint32_t payloadSize, size_t frameCount) const {
    // addTag passes over an empty tag; any other it adds to the stream, and
    // then resolves as below before it decides anything.
    if (payloadSize == 0) return frameCount;
    const size_t i = reachedId3(cursor_.end() + payloadSize);
    return i == pendingId3_.size() ? frameCount : pendingId3_[i].frameMark;
}

void Mp3StreamSplitter::pendId3(uint64_t end, size_t frameMark) {
    // One that ends no earlier than the one it lies in stands or falls with
    // it: the stream holds neither, or the outer one takes it away.
    if (!pendingId3_.empty() && end >= pendingId3_.back().end) return;
    pendingId3_.push_back({frameMark, end, longestFrame_});
}

// Decides at position_ and moves it on, until the cursor's end or until a
// decision needs bytes the cursor does not hold yet; atEnd says there will
// be none.
void Mp3StreamSplitter::run(std::vector<Mp3FrameEntry>& frames, bool atEnd) {
    while (position_ < cursor_.end()) {
        const bool decided =
            state_ == State::AtBoundary ? atBoundary(frames, atEnd) : resync(frames, atEnd);
        if (!decided) return;
    }
}

bool Mp3StreamSplitter::atBoundary(std::vector<Mp3FrameEntry>& frames, bool atEnd) {
    if (position_ >= cursor_.tagStart()) {
        // In the tag being added, the frames inside it go as in addTag.
        const uint64_t tagStart = cursor_.tagStart();
        position_ =
            tagStart + takeInside(cursor_.bytes(tagStart), uint32_t(cursor_.end() - tagStart),
                                  uint32_t(position_ - tagStart), cursor_.tagIndex(), frames);
        if (position_ == cursor_.end()) return true;
        // A frame that runs on past the tag waits for the next one, as it
        // would below.
        const uint64_t available = cursor_.end() - position_;
        if (!atEnd && available >= HeaderBytes && frameLength(cursor_.word(position_)) > available)
            return false;
    }
    const uint64_t p = position_;
    uint64_t length = 0;
    uint32_t header = 0;
    switch (classify(p, false, atEnd, length, header)) {
        case Verdict::Frame:
            append(p, uint32_t(length), header, frames);
            position_ = p + length;
            return true;
        case Verdict::Id3Tag:
            position_ = p + length;
            return true;
        case Verdict::Wait:
            return false;
        case Verdict::Id3Pending:
            // Whether the stream holds it is known only when it gets there;
            // until then it is taken as not there.
            pendId3(p + length, frames.size());
            break;
        case Verdict::Nothing:
            break;
    }
    resyncFrom(p + 1);
    return true;
}

void Mp3StreamSplitter::resyncFrom(uint64_t position) {
    // The first byte of a tag is a boundary of its own.
    state_ = position == cursor_.tagEnd(position - 1) ? State::AtBoundary : State::Resyncing;
    position_ = position;
}

// Looks at each byte from position_ to the end of its tag for a frame or an
// ID3v2 tag to go on at. Only a sync byte or an "I" can begin one, so the
// search goes from one of those to the next, and one whose next byte already
// rules it out is passed over at once.
bool Mp3StreamSplitter::resync(std::vector<Mp3FrameEntry>& frames, bool atEnd) {
    const uint64_t from = position_;
    const uint64_t stop = cursor_.tagEnd(from);
    const uint8_t* const bytes = cursor_.bytes(from);
    const uint8_t* const end = bytes + (stop - from);
    const uint8_t* sync = findByte(bytes, end, FirstSyncByte);
    const uint8_t* id3 = findByte(bytes, end, Id3Signature[0]);
    while (sync != end || id3 != end) {
        const uint8_t* candidate = sync < id3 ? sync : id3;
        if (candidate == sync) {
            // In a run of sync bytes, as erased storage reads, only the last
            // one can begin a header.
            while (candidate + 1 < end && candidate[1] == FirstSyncByte) ++candidate;
            sync = findByte(candidate + 1, end, FirstSyncByte);
        } else {
            id3 = findByte(id3 + 1, end, Id3Signature[0]);
        }
        if (candidate + 1 < end &&
            (candidate[0] == FirstSyncByte ? !secondHeaderByte(candidate[1])
                                           : candidate[1] != Id3Signature[1]))
            continue;
        const uint64_t q = from + uint64_t(candidate - bytes);
        uint64_t length = 0;
        uint32_t header = 0;
        switch (classify(q, true, atEnd, length, header)) {
            case Verdict::Frame:
                append(q, uint32_t(length), header, frames);
                [[fallthrough]];
            case Verdict::Id3Tag:
                position_ = q + length;
                state_ = State::AtBoundary;
                return true;
            case Verdict::Wait:
                position_ = q;
                return false;
            case Verdict::Id3Pending:
                pendId3(q + length, frames.size());
                break;
            case Verdict::Nothing:
                break;
        }
    }
    position_ = stop;
    state_ = State::AtBoundary;
    return true;
}

// What begins at position. A frame is measured by its header and must be
// whole in the stream; while resyncing it must be of the stream's kind and
// confirmed by what follows it, which at a boundary it needs only when it runs
// past its tag. An ID3v2 tag's length is its header's.
Mp3StreamSplitter::Verdict Mp3StreamSplitter::classify(uint64_t position, bool resyncing,
                                                       bool atEnd, uint64_t& length,
                                                       uint32_t& header) const {
    const uint64_t available = cursor_.end() - position;
    const uint8_t first = cursor_.at(position);
    if (first == FirstSyncByte) {
        if (available < HeaderBytes) return atEnd ? Verdict::Nothing : Verdict::Wait;
        header = cursor_.word(position);
        length = frameLength(header);
        if (length == 0) return Verdict::Nothing;
        if (resyncing && firstHeader_ != 0 && ((header ^ firstHeader_) & StreamFieldsMask) != 0)
            return Verdict::Nothing;
        if (available < length) return atEnd ? Verdict::Nothing : Verdict::Wait;
        if (!resyncing && position + length <= cursor_.tagEnd(position)) return Verdict::Frame;
        return followedBy(position + length, header, atEnd);
    }
    if (first == Id3Signature[0]) {
        uint8_t head[Id3HeaderBytes];
        const auto count = uint32_t(available < Id3HeaderBytes ? available : Id3HeaderBytes);
        cursor_.copy(position, count, head);
        const Id3Answer id3 = id3Tag(head, count, length);
        if (id3 == Id3Answer::No) return Verdict::Nothing;
        if (id3 == Id3Answer::NeedMore) return atEnd ? Verdict::Nothing : Verdict::Wait;
        if (length <= available) return Verdict::Id3Tag;
        return atEnd ? Verdict::Nothing : Verdict::Id3Pending;
    }
    return Verdict::Nothing;
}

// Whether what stands at position confirms that the frame with header ends
// there: the end of the stream, a header of the same version, layer and
// sampling rate, or an ID3v2 header.
Mp3StreamSplitter::Verdict Mp3StreamSplitter::followedBy(uint64_t position, uint32_t header,
                                                         bool atEnd) const {
    const uint64_t available = cursor_.end() - position;
    if (available == 0) return atEnd ? Verdict::Frame : Verdict::Wait;
    const uint8_t first = cursor_.at(position);
    if (first == FirstSyncByte) {
        if (available < HeaderBytes) return atEnd ? Verdict::Nothing : Verdict::Wait;
        const uint32_t next = cursor_.word(position);
        const bool sameStream = frameLength(next) != 0 && ((next ^ header) & StreamFieldsMask) == 0;
        return sameStream ? Verdict::Frame : Verdict::Nothing;
    }
    if (first == Id3Signature[0]) {
        uint8_t head[Id3HeaderBytes];
        const auto count = uint32_t(available < Id3HeaderBytes ? available : Id3HeaderBytes);
        cursor_.copy(position, count, head);
        uint64_t ignored = 0;
        const Id3Answer id3 = id3Tag(head, count, ignored);
        if (id3 == Id3Answer::Yes) return Verdict::Frame;
        if (id3 == Id3Answer::NeedMore && !atEnd) return Verdict::Wait;
    }
    return Verdict::Nothing;
}

void Mp3StreamSplitter::append(uint64_t position, uint32_t length, uint32_t header,
                               std::vector<Mp3FrameEntry>& frames) {
    const Cursor::TagPosition where = cursor_.inTag(position);
    if (frames.empty()) firstHeader_ = header;
    if (length > longestFrame_) longestFrame_ = length;
    frames.push_back({where.tagIndex, where.offsetInTag, length});
}

bool mp3HeaderFormat(uint32_t header, uint32_t& sampleRate, uint32_t& channelCount) {
    if (frameLength(header) == 0) return false;
    sampleRate = Frequencies[(header >> VersionShift) & VersionMask]
                            [(header >> FrequencyShift) & FrequencyMask];
    channelCount = ((header >> ChannelModeShift) & ChannelModeMask) == ChannelModeMono ? 1 : 2;
    return true;
}

}  // namespace corvalin
