#include "inspect/mp3_stream.h"

#include <algorithm>

#include "base/byte_order.h"

namespace corvalin::inspect {

namespace {

constexpr uint32_t HeaderBytes = 4;
constexpr uint32_t PaddingBit = 1u << 9;
constexpr unsigned LayerIII = 1;
constexpr unsigned VersionReserved = 1;

// ID3v2: "ID3", major version 2, 3 or 4, a revision other than 0xFF, a flags
// byte, four size bytes of seven bits each; the size counts what follows the
// 10-byte header, and a version 4 tag with the footer flag has 10 more.
constexpr uint32_t Id3HeaderBytes = 10;

bool id3Fits(const uint8_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const bool fits = i == 0   ? b[i] == 'I'
                          : i == 1 ? b[i] == 'D'
                          : i == 2 ? b[i] == '3'
                          : i == 3 ? b[i] >= 2 && b[i] <= 4
                          : i == 4 ? b[i] != 0xFF
                          : i == 5 ? true
                                   : b[i] < 0x80;
        if (!fits) return false;
    }
    return true;
}

uint64_t id3Length(const uint8_t* b) {
    const uint64_t size = uint64_t(b[6]) << 21 | uint64_t(b[7]) << 14 | uint64_t(b[8]) << 7 | b[9];
    return Id3HeaderBytes + size + (b[3] == 4 && (b[5] & 0x10) ? 10 : 0);
}

}  // namespace

bool Mp3StreamWalk::addTag(uint64_t tagOffset, uint64_t payloadOffset, uint32_t size) {
    if (size == 0) return true;  // adds nothing; the tags around it meet
    const Segment segment{streamEnd_, payloadOffset, size, tagOffset};
    streamEnd_ += size;
    if (position_ == segment.streamStart) {
        // A tag's first byte is a place, and with nothing waiting the frames
        // that lie inside the tag, as most do, are taken straight from the
        // window.
        searching_ = false;
        segments_.clear();
        uint32_t at = 0;
        while (size - at >= HeaderBytes) {
            const uint8_t* b = window_.bytesAt(payloadOffset + at, HeaderBytes);
            if (!b) return false;
            MpegAudioHeader head;
            decode(b, head);
            if (!head.valid || head.frameLength > size - at) break;
            if (at == 0) found(segment, segment.streamStart);
            frame(segment, segment.streamStart + at, head);
            at += head.frameLength;
        }
        if (at == size) return true;
    }
    segments_.push_back(segment);
    return advance(false);
}

bool Mp3StreamWalk::finish() { return advance(true); }

const Mp3StreamWalk::Segment& Mp3StreamWalk::holding(uint64_t position) {
    // The segments before the one that holds position_ are no longer needed.
    while (segments_.size() > 1 && segments_[1].streamStart <= position_) segments_.pop_front();
    size_t i = 0;
    while (i + 1 < segments_.size() && segments_[i + 1].streamStart <= position) ++i;
    return segments_[i];
}

bool Mp3StreamWalk::read(uint64_t position, uint32_t count, uint8_t* out) {
    size_t i = 0;
    while (i + 1 < segments_.size() && segments_[i + 1].streamStart <= position) ++i;
    while (count > 0 && i < segments_.size()) {
        const Segment& s = segments_[i];
        const uint64_t into = position - s.streamStart;
        const uint32_t piece = uint32_t(std::min<uint64_t>(count, s.size - into));
        const uint8_t* bytes = window_.bytesAt(s.payload + into, piece);
        if (!bytes) return false;
        for (uint32_t k = 0; k < piece; ++k) out[k] = bytes[k];
        out += piece;
        position += piece;
        count -= piece;
        ++i;
    }
    return count == 0;
}

bool Mp3StreamWalk::header(uint64_t position, MpegAudioHeader& out) {
    uint8_t b[HeaderBytes];
    if (!read(position, HeaderBytes, b)) return false;
    decode(b, out);
    return true;
}

void Mp3StreamWalk::decode(const uint8_t* b, MpegAudioHeader& out) {
    const uint32_t word = readBig32(b);
    if ((word & ~PaddingBit) != (lastWord_ & ~PaddingBit) || lastWord_ == 0) {
        lastHeader_ = decodeMpegAudioHeader(b);
        if (lastHeader_.valid && (word & PaddingBit)) --lastHeader_.frameLength;
    }
    lastWord_ = word;
    out = lastHeader_;
    if (out.valid && (word & PaddingBit)) ++out.frameLength;
}

bool Mp3StreamWalk::advance(bool atEnd) {
    while (position_ < streamEnd_) {
        const Segment& segment = holding(position_);
        const Answer answer = searching_ ? search(segment, atEnd) : place(segment, atEnd);
        if (answer == Answer::Failed) return false;
        if (answer == Answer::Wait) return true;
    }
    return true;
}

// At a place: a frame, an ID3v2 tag, or the start of a loss. Yes when the
// walk moved on, Wait when the decision needs bytes still to come.
Mp3StreamWalk::Answer Mp3StreamWalk::place(const Segment& segment, bool atEnd) {
    const uint64_t p = position_;
    MpegAudioHeader head;
    Answer answer = frameAt(segment, p, false, atEnd, head);
    if (answer == Answer::Yes) {
        found(segment, p);
        frame(segment, p, head);
        return Answer::Yes;
    }
    if (answer != Answer::No) return answer;
    uint64_t length = 0;
    answer = id3At(p, atEnd, length);
    if (answer == Answer::Yes) {
        found(segment, p);
        id3(segment, p, length);
        return Answer::Yes;
    }
    if (answer != Answer::No) return answer;
    lose(segment, p, head);
    return Answer::Yes;
}

// Looks at each byte from position_ to the end of its tag for a frame of the
// stream's kind or an ID3v2 tag to go on at; the tag's end is a place.
Mp3StreamWalk::Answer Mp3StreamWalk::search(const Segment& segment, bool atEnd) {
    constexpr uint32_t Chunk = 4096;
    const uint64_t end = segment.streamEnd();
    uint64_t q = position_;
    while (q < end) {
        const uint32_t count = uint32_t(std::min<uint64_t>(Chunk, end - q));
        const uint8_t* bytes = window_.bytesAt(segment.fileOffset(q), count);
        if (!bytes) return Answer::Failed;
        // Only a sync byte or an "I" can begin what the search looks for;
        // one whose next byte rules it out is passed over here.
        uint32_t i = 0;
        for (;; ++i) {
            while (i < count && bytes[i] != 0xFF && bytes[i] != 'I') ++i;
            if (i + 1 >= count) break;
            const uint8_t next = bytes[i + 1];
            const bool mayBegin = bytes[i] == 'I'
                                      ? next == 'D'
                                      : (next & 0xE0) == 0xE0 && ((next >> 1) & 3) == LayerIII &&
                                            ((next >> 3) & 3) != VersionReserved;
            if (mayBegin) break;
        }
        q += i;
        if (i >= count) continue;
        const bool sync = bytes[i] == 0xFF;  // the window's bytes are not read after this
        MpegAudioHeader head;
        uint64_t length = 0;
        const Answer answer =
            sync ? frameAt(segment, q, true, atEnd, head) : id3At(q, atEnd, length);
        if (answer == Answer::Yes) {
            found(segment, q);
            if (sync)
                frame(segment, q, head);
            else
                id3(segment, q, length);
            searching_ = false;
            return Answer::Yes;
        }
        if (answer == Answer::Wait) position_ = q;
        if (answer != Answer::No) return answer;
        ++q;
    }
    countLost(segment, end);
    position_ = end;
    searching_ = false;
    return Answer::Yes;
}

// Whether a frame the walk takes begins at position: a valid Layer III
// header whose frame the stream holds whole, inside its tag (only at a
// place) or confirmed by what follows it; while searching, of the version
// and rate of the stream's first frame.
Mp3StreamWalk::Answer Mp3StreamWalk::frameAt(const Segment& segment, uint64_t position,
                                             bool searching, bool atEnd, MpegAudioHeader& head) {
    const uint64_t available = streamEnd_ - position;
    if (available < HeaderBytes) return atEnd ? Answer::No : Answer::Wait;
    if (!header(position, head)) return Answer::Failed;
    if (!head.valid) return Answer::No;
    const Mp3Facts& mp3 = facts_;
    if (searching && mp3.frames != 0 &&
        (head.version != mp3.version || head.sampleRate != mp3.sampleRate))
        return Answer::No;
    if (available < head.frameLength) return atEnd ? Answer::No : Answer::Wait;
    if (!searching && position + head.frameLength <= segment.streamEnd()) return Answer::Yes;
    return confirmed(position + head.frameLength, head, atEnd);
}

// Whether an ID3v2 tag that the stream holds whole begins at position, and
// its length.
Mp3StreamWalk::Answer Mp3StreamWalk::id3At(uint64_t position, bool atEnd, uint64_t& length) {
    uint8_t b[Id3HeaderBytes];
    const uint64_t available = streamEnd_ - position;
    const uint32_t count = uint32_t(std::min<uint64_t>(available, Id3HeaderBytes));
    if (!read(position, count, b)) return Answer::Failed;
    if (!id3Fits(b, count)) return Answer::No;
    if (count < Id3HeaderBytes) return atEnd ? Answer::No : Answer::Wait;
    length = id3Length(b);
    if (length <= available) return Answer::Yes;
    length = 0;
    return atEnd ? Answer::No : Answer::Wait;  // whether the stream holds it all is still to come
}

// Whether the frame with head ends at position: where the stream ends, a
// header of the same version and sampling rate begins, or an ID3v2 header.
Mp3StreamWalk::Answer Mp3StreamWalk::confirmed(uint64_t position, const MpegAudioHeader& head,
                                               bool atEnd) {
    const uint64_t available = streamEnd_ - position;
    if (available == 0) return atEnd ? Answer::Yes : Answer::Wait;
    uint8_t b[Id3HeaderBytes];
    const uint32_t count = uint32_t(std::min<uint64_t>(available, Id3HeaderBytes));
    if (!read(position, 1, b)) return Answer::Failed;
    if (b[0] == 0xFF) {
        if (available < HeaderBytes) return atEnd ? Answer::No : Answer::Wait;
        MpegAudioHeader next;
        if (!header(position, next)) return Answer::Failed;
        const bool sameStream =
            next.valid && next.version == head.version && next.sampleRate == head.sampleRate;
        return sameStream ? Answer::Yes : Answer::No;
    }
    if (!read(position, count, b)) return Answer::Failed;
    if (!id3Fits(b, count)) return Answer::No;
    if (count == Id3HeaderBytes) return Answer::Yes;
    return atEnd ? Answer::No : Answer::Wait;
}

void Mp3StreamWalk::frame(const Segment& segment, uint64_t position,
                          const MpegAudioHeader& header) {
    Mp3Facts& mp3 = facts_;
    const uint64_t offset = segment.fileOffset(position);
    if (position + header.frameLength > segment.streamEnd()) mp3.acrossTags.add(offset);
    if (mp3.frames == 0) {
        mp3.sampleRate = header.sampleRate;
        mp3.channels = header.channels;
        mp3.version = header.version;
    } else if (header.sampleRate != previousRate_ || header.channels != previousChannels_) {
        if (mp3.formatChanges.count == 0) {
            mp3.changedRate = header.sampleRate;
            mp3.changedChannels = header.channels;
        }
        mp3.formatChanges.add(offset);
    }
    if (header.sampleRate != mp3.sampleRate) ++mp3.otherRateFrames;
    previousRate_ = header.sampleRate;
    previousChannels_ = header.channels;
    if (mp3.frameStarts.empty() || mp3.frameStarts.back().tag != segment.tag)
        mp3.frameStarts.push_back({segment.tag, mp3.frames});
    if (frameList_) frameList_->push_back({offset, header.frameLength});
    ++mp3.frames;
    mp3.frameBytes += header.frameLength;
    mp3.samples += header.samplesPerFrame;
    position_ = position + header.frameLength;
}

void Mp3StreamWalk::id3(const Segment& segment, uint64_t position, uint64_t length) {
    Mp3Facts& mp3 = facts_;
    if (mp3.id3Tags.count == 0) mp3.firstId3Bytes = length;
    mp3.id3Tags.add(segment.fileOffset(position));
    mp3.id3Bytes += length;
    position_ = position + length;
}

// A frame or an ID3v2 tag begins at position: a loss before it ends there,
// and the walk has found its footing again.
void Mp3StreamWalk::found(const Segment& segment, uint64_t position) {
    if (!losing_) return;
    countLost(segment, position);
    facts_.resyncs.add(segment.fileOffset(position));
    losing_ = false;
}

// Nothing the walk takes begins at position: the bytes from there are lost
// until it finds where to go on, looking from the next byte.
void Mp3StreamWalk::lose(const Segment& segment, uint64_t position, const MpegAudioHeader& header) {
    Mp3Facts& mp3 = facts_;
    if (!losing_) {
        if (mp3.lossTags.count == 0) {
            mp3.firstLossAt = segment.fileOffset(position);
            if (header.synced && header.layer != 0 && header.layer != LayerIII &&
                header.version != VersionReserved)
                mp3.otherLayerSeen = header.layer;
        }
        losing_ = true;
        lossFrom_ = position;
    }
    position_ = position + 1;
    searching_ = true;
    // The tag's last byte: its end is the next place.
    if (position_ == segment.streamEnd()) {
        countLost(segment, position_);
        searching_ = false;
    }
}

// The lost bytes from lossFrom_ up to upTo, all in segment, are counted.
void Mp3StreamWalk::countLost(const Segment& segment, uint64_t upTo) {
    if (!losing_ || upTo <= lossFrom_) return;
    Mp3Facts& mp3 = facts_;
    mp3.lostBytes += upTo - lossFrom_;
    // Tags come in file order, so a tag counted already is the last one.
    if (segment.tag != lastLossTag_) mp3.lossTags.add(segment.tag);
    lastLossTag_ = segment.tag;
    lossFrom_ = upTo;
}

}  // namespace corvalin::inspect
