#include "decoded_sound.h"

#include <algorithm>
#include <limits>

#include "base/byte_order.h"
#include "codec/sound_layout.h"
#include "stream_source.h"

namespace corvalin {

namespace {

// A read delivers at most this many bytes of samples, however many the host
// asks for; it reads on with the next call.
constexpr uint32_t ReadBytesAtMost = 64 * 1024;
constexpr uint32_t BytesPerSample = 2;
// G.711 carries nothing from byte to byte; it is decoded in pieces of this
// many samples.
constexpr uint32_t G711UnitSamples = 4096;
// A warm-up that no number of units makes: only the stream's start will do.
constexpr uint64_t FromTheStart = std::numeric_limits<uint64_t>::max();
// Decoders kept at the places reads left them.
constexpr size_t NellymoserDecoders = 4;
constexpr size_t SpeexDecoders = 2;

decode::SoundCodec soundCodecOf(CodecKind kind) {
    switch (kind) {
        case AudioAdpcm:
            return decode::SoundCodec::Adpcm;
        case AudioG711ALaw:
            return decode::SoundCodec::G711ALaw;
        case AudioG711MuLaw:
            return decode::SoundCodec::G711MuLaw;
        case AudioSpeex:
            return decode::SoundCodec::Speex;
        default:
            return decode::SoundCodec::Nellymoser;
    }
}

}  // namespace

DecodedSound::DecodedSound(FlvFileData& data)
    : data_(data),
      codec_(soundCodecOf(data.audioCodec)),
      decoderRate_(data.audioFormat.wfx.nSamplesPerSec),
      channels_(std::max<unsigned>(data.audioFormat.wfx.nChannels, 1)) {
    const auto speexMode = codec::SpeexMode(data.speexMode);
    switch (codec_) {
        case decode::SoundCodec::Adpcm:
            unitSamples_ = codec::AdpcmBlockSamples;
            warmUp_ = 0;
            cursorCapacity_ = 1;
            break;
        case decode::SoundCodec::G711ALaw:
        case decode::SoundCodec::G711MuLaw:
            unitSamples_ = G711UnitSamples;
            warmUp_ = 0;
            cursorCapacity_ = 1;
            break;
        case decode::SoundCodec::Speex:
            // The decoder takes its mode from the rate.
            decoderRate_ = codec::speexModeRate(speexMode);
            unitSamples_ = codec::speexFrameSamples(speexMode);
            warmUp_ = SpeexWarmUpFrames * unitSamples_;
            cursorCapacity_ = SpeexDecoders;
            break;
        case decode::SoundCodec::Nellymoser:
            unitSamples_ = codec::NellymoserBlockSamples;
            warmUp_ = FromTheStart;
            cursorCapacity_ = NellymoserDecoders;
            break;
    }
}

uint64_t DecodedSound::tagSamples(uint32_t tag) const {
    if (tag < data_.soundFirstTag) return 0;
    const std::vector<uint64_t>& start = data_.decodedTagStart;
    return (tag + 1 < start.size() ? start[tag + 1] : data_.decodedSamples) - start[tag];
}

uint64_t DecodedSound::unitCount(uint32_t tag) const {
    return (tagSamples(tag) + unitSamples_ - 1) / unitSamples_;
}

uint32_t DecodedSound::unitLength(uint32_t tag, uint64_t unit) const {
    return uint32_t(std::min<uint64_t>(unitSamples_, tagSamples(tag) - unit * unitSamples_));
}

uint64_t DecodedSound::positionOf(uint32_t tag, uint64_t unit) const {
    return data_.decodedTagStart[tag] + unit * unitSamples_;
}

// The tag whose samples hold sample, which lies before the end: the last one
// that starts at or before it, since those after it start later and those
// of no samples start where the next one does.
uint32_t DecodedSound::tagAt(uint64_t sample) const {
    const std::vector<uint64_t>& start = data_.decodedTagStart;
    const auto after = std::upper_bound(start.begin() + data_.soundFirstTag, start.end(), sample);
    return uint32_t(after - start.begin()) - 1;
}

uint32_t DecodedSound::nextSoundTag(uint32_t after) const {
    const auto count = uint32_t(data_.decodedTagStart.size());
    uint32_t tag = after + 1;
    while (tag < count && tagSamples(tag) == 0) ++tag;
    return tag;
}

uint32_t DecodedSound::samplesAt(uint64_t start, uint32_t count) const {
    if (start >= data_.decodedSamples || data_.decodedTagStart.size() != data_.audioTags.size())
        return 0;
    const uint32_t tag = tagAt(start);
    const uint64_t left = data_.decodedTagStart[tag] + tagSamples(tag) - start;
    const uint32_t most = ReadBytesAtMost / (BytesPerSample * channels_);
    return uint32_t(std::min<uint64_t>({left, count, most}));
}

void DecodedSound::read(uint64_t start, uint32_t samples, uint8_t* out) {
    while (samples != 0) {
        const uint32_t tag = tagAt(start);
        const uint64_t into = start - data_.decodedTagStart[tag];
        const uint64_t unit = into / unitSamples_;
        decodeInto(tag, unit);
        const auto from = uint32_t(into - unit * unitSamples_);
        const uint32_t taken = std::min(samples, cache_.samples - from);
        const int16_t* pcm = cache_.pcm.data() + size_t(from) * channels_;
        for (size_t i = 0; i < size_t(taken) * channels_; ++i, out += BytesPerSample)
            writeLittle16(out, uint16_t(pcm[i]));
        start += taken;
        samples -= taken;
    }
}

bool DecodedSound::firstDamaged(uint64_t& sample, uint32_t& tag) const {
    if (damaged_.empty()) return false;
    sample = *damaged_.begin();
    tag = tagAt(sample);
    return true;
}

void DecodedSound::decodeInto(uint32_t tag, uint64_t unit) {
    if (cache_.valid && cache_.tag == tag && cache_.unit == unit) return;
    cache_.valid = false;
    Cursor& cursor = cursorFor(tag, unit);
    decodeUnit(cursor, cache_.pcm, true);
    cache_.tag = tag;
    cache_.unit = unit;
    cache_.samples = unitLength(tag, unit);
    cache_.valid = true;
}

// A decoder standing at the unit, with everything in front of it decoded
// that the codec needs.
DecodedSound::Cursor& DecodedSound::cursorFor(uint32_t tag, uint64_t unit) {
    const uint64_t wanted = positionOf(tag, unit);
    ++uses_;
    auto positionOfCursor = [&](const Cursor& cursor) {
        return cursor.atEnd ? data_.decodedSamples : positionOf(cursor.tag, cursor.unit);
    };
    Cursor* chosen = nullptr;
    if (warmUp_ == 0) {
        // Nothing is carried: any decoder will do, where it is wanted.
        if (cursors_.empty()) cursors_.push_back(std::make_unique<Cursor>());
        chosen = cursors_.front().get();
        if (!chosen->decoder.isOpen()) startAt(*chosen, wanted);
        chosen->tag = tag;
        chosen->unit = unit;
        chosen->atEnd = false;
    } else {
        for (const std::unique_ptr<Cursor>& cursor : cursors_) {
            if (!cursor->decoder.isOpen() || positionOfCursor(*cursor) > wanted) continue;
            if (!chosen || positionOfCursor(*cursor) > positionOfCursor(*chosen))
                chosen = cursor.get();
        }
        if (chosen && warmUp_ != FromTheStart && wanted - positionOfCursor(*chosen) > warmUp_)
            chosen = nullptr;
        if (!chosen) {
            if (cursors_.size() < cursorCapacity_) {
                cursors_.push_back(std::make_unique<Cursor>());
                chosen = cursors_.back().get();
            } else {
                chosen = std::min_element(
                             cursors_.begin(), cursors_.end(),
                             [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; })
                             ->get();
            }
            const uint64_t from =
                warmUp_ == FromTheStart || wanted < warmUp_ ? 0 : wanted - warmUp_;
            startAt(*chosen, from);
        }
        while (!chosen->atEnd && (chosen->tag != tag || chosen->unit != unit))
            decodeUnit(*chosen, discarded_, false);
    }
    chosen->lastUse = uses_;
    return *chosen;
}

// A fresh decoder at the unit that holds sample. Where the library refuses
// to start one, every unit it is asked for is silence, counted as damage.
void DecodedSound::startAt(Cursor& cursor, uint64_t sample) {
    cursor.atEnd = false;
    cursor.tag = tagAt(std::min(sample, data_.decodedSamples - 1));
    cursor.unit = (sample - data_.decodedTagStart[cursor.tag]) / unitSamples_;
    cursor.frameBit = 0;
    if (codec_ == decode::SoundCodec::Speex && cursor.unit != 0) {
        // The frame's bits begin where the walk over those before it ends.
        const std::vector<uint8_t>& bytes = payload(cursor.tag);
        codec::SpeexFrameWalk walk(bytes.data(), uint32_t(bytes.size()),
                                   codec::SpeexMode(data_.speexMode));
        codec::SpeexFrame frame{};
        for (uint64_t k = 0; k < cursor.unit && walk.next(frame); ++k)
            cursor.frameBit = frame.firstBit + frame.bitCount;
    }
    cursor.decoder.open(codec_, decoderRate_, channels_);
}

// Decodes the unit cursor stands at into out and moves it to the next one.
void DecodedSound::decodeUnit(Cursor& cursor, std::vector<int16_t>& out, bool served) {
    const uint32_t tag = cursor.tag;
    const uint64_t unit = cursor.unit;
    const uint32_t length = unitLength(tag, unit);
    out.resize(size_t(length) * channels_);
    const std::vector<uint8_t>& bytes = payload(tag);
    const uint8_t* packet = nullptr;
    uint32_t size = 0;
    switch (codec_) {
        case decode::SoundCodec::Nellymoser:
            packet = bytes.data() + unit * codec::NellymoserBlockBytes;
            size = codec::NellymoserBlockBytes;
            break;
        case decode::SoundCodec::G711ALaw:
        case decode::SoundCodec::G711MuLaw:
            packet = bytes.data() + unit * G711UnitSamples * channels_;
            size = length * channels_;
            break;
        case decode::SoundCodec::Adpcm:
            packet_.resize(size_t(codec::adpcmBlockBits(bytes[0], channels_) / 8 + 2));
            size = codec::copyAdpcmBlock(bytes.data(), uint32_t(bytes.size()), channels_, unit,
                                         packet_.data());
            packet = packet_.data();
            break;
        case decode::SoundCodec::Speex: {
            codec::SpeexFrameWalk walk(bytes.data(), uint32_t(bytes.size()),
                                       codec::SpeexMode(data_.speexMode));
            walk.resumeAt(cursor.frameBit);
            codec::SpeexFrame frame{};
            if (walk.next(frame)) {
                packet_.resize(size_t((frame.bitCount + 7) / 8));
                codec::copySpeexFrame(bytes.data(), frame, packet_.data());
                packet = packet_.data();
                size = uint32_t(packet_.size());
                cursor.frameBit = frame.firstBit + frame.bitCount;
            }
            break;
        }
    }
    decode::SoundDecoder::Result result;
    if (size != 0 && cursor.decoder.isOpen())
        result = cursor.decoder.decode(packet, size, out.data(), length);
    if (result.samples < length) {
        // Silence of the unit's length keeps every later sample in place.
        std::fill(out.begin() + ptrdiff_t(size_t(result.samples) * channels_), out.end(),
                  int16_t(0));
        if (served) damaged_.insert(positionOf(tag, unit));
    }

    if (unit + 1 < unitCount(tag)) {
        ++cursor.unit;
        return;
    }
    cursor.tag = nextSoundTag(tag);
    cursor.unit = 0;
    cursor.frameBit = 0;
    cursor.atEnd = cursor.tag >= data_.decodedTagStart.size();
}

// The payload of tag, read from the file once for all its units.
const std::vector<uint8_t>& DecodedSound::payload(uint32_t tag) {
    if (payloadValid_ && payloadTag_ == tag) return payload_;
    payloadValid_ = false;
    const TagEntry& entry = data_.audioTags[tag];
    payload_.resize(entry.size());
    deliverSample(data_.file, entry.payloadOffset, entry.size(), payload_.data(), entry.size());
    payloadTag_ = tag;
    payloadValid_ = true;
    return payload_;
}

}  // namespace corvalin
