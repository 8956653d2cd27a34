#include "inspect/mp3_stream.h"

#include <algorithm>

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
        // Nothing waits: the frames that lie inside the tag, as most do, are
        // taken straight from the window.
        segments_.clear();
        uint32_t at = 0;
        while (size - at >= HeaderBytes) {
            const uint8_t* b = window_.bytesAt(payloadOffset + at, HeaderBytes);
            if (!b) return false;
            MpegAudioHeader head;
            decode(b, head);
            if (!head.valid || head.frameLength > size - at) break;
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
    const uint32_t word = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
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
        const uint64_t p = position_;
        const Segment& segment = holding(p);
        const uint64_t available = streamEnd_ - p;
        MpegAudioHeader head;
        if (available >= HeaderBytes) {
            if (!header(p, head)) return false;
            if (head.valid) {
                const uint64_t length = head.frameLength;
                if (available < length) {
                    if (!atEnd) return true;
                    lose(segment, p, head);
                    continue;
                }
                if (p + length <= segment.streamEnd()) {
                    frame(segment, p, head);
                    continue;
                }
                bool confirmed = false;
                if (available >= length + HeaderBytes) {
                    MpegAudioHeader next;
                    if (!header(p + length, next)) return false;
                    confirmed = next.valid && next.version == head.version &&
                                next.sampleRate == head.sampleRate;
                } else if (!atEnd) {
                    return true;
                } else {
                    confirmed = available == length;
                }
                if (confirmed) {
                    facts_.acrossTags.add(segment.payload + (p - segment.streamStart));
                    frame(segment, p, head);
                } else {
                    lose(segment, p, head);
                }
                continue;
            }
        } else if (!atEnd) {
            return true;
        }
        uint8_t b[Id3HeaderBytes];
        const uint32_t count = uint32_t(std::min<uint64_t>(available, Id3HeaderBytes));
        if (!read(p, count, b)) return false;
        if (id3Fits(b, count)) {
            if (count < Id3HeaderBytes) {
                if (!atEnd) return true;
            } else if (const uint64_t length = id3Length(b); length <= available) {
                if (facts_.id3Tags.count == 0) facts_.firstId3Bytes = length;
                facts_.id3Tags.add(segment.payload + (p - segment.streamStart));
                facts_.id3Bytes += length;
                position_ = p + length;
                continue;
            } else if (!atEnd) {
                return true;  // whether the stream holds it all is still to come
            }
        }
        lose(segment, p, head);
    }
    return true;
}

void Mp3StreamWalk::frame(const Segment& segment, uint64_t position,
                          const MpegAudioHeader& header) {
    Mp3Facts& mp3 = facts_;
    const uint64_t offset = segment.payload + (position - segment.streamStart);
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
    ++mp3.frames;
    mp3.frameBytes += header.frameLength;
    mp3.samples += header.samplesPerFrame;
    position_ = position + header.frameLength;
}

// The bytes from position to the end of its tag are in no frame.
void Mp3StreamWalk::lose(const Segment& segment, uint64_t position, const MpegAudioHeader& header) {
    Mp3Facts& mp3 = facts_;
    if (mp3.lossTags.count == 0) {
        mp3.firstLossAt = segment.payload + (position - segment.streamStart);
        if (header.synced && header.layer != 0 && header.layer != LayerIII &&
            header.version != VersionReserved)
            mp3.otherLayerSeen = header.layer;
    }
    mp3.lossTags.add(segment.tag);
    mp3.lostBytes += segment.streamEnd() - position;
    position_ = segment.streamEnd();
}

}  // namespace corvalin::inspect
