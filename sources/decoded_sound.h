// The file's sound decoded to 16-bit PCM for the audio source: ADPCM,
// Nellymoser, G.711 and Speex, by the bundled library's decoders.
//
// Each tag is decoded in units: an ADPCM block, a Nellymoser block, a Speex
// frame, a piece of G.711. A decoder moves forward only, unit after unit in
// the stream's order; the last unit decoded is kept, so that reading on
// decodes every unit once. A read elsewhere gives the samples of a read from
// the stream's start:
//
// - ADPCM and G.711 carry nothing from one unit to the next: the unit is
//   decoded where it is.
// - Speex carries filter state, which settles within a few seconds of
//   frames: a fresh decoder starts that far in front of the unit (the
//   warm-up), or one already there goes on.
// - Nellymoser fills quiet bands with noise from a random generator that
//   runs through the whole stream, and the library keeps it to itself; only
//   a decoder that has decoded everything before the unit gives the same
//   noise. A few decoders are kept at the places reads left them, and the
//   one nearest before the unit goes on; without one, a fresh decoder starts
//   at the stream's first unit.
//
// A unit the decoder rejects is served as silence of its length, and every
// later sample stays in place; such units are counted.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "analysis/flv_file_data.h"
#include "decode/sound_decoder.h"

namespace corvalin {

class DecodedSound {
public:
    // The Speex frames a fresh decoder decodes in front of the one a read
    // wants. Measured on ffmpeg's encodes of speech, noise and a pure tone
    // (the slowest to settle: its filter's poles lie close to the unit
    // circle), every sample after this warm-up is within 1 of the read from
    // the start; bits that are no real sound may settle later or never.
    static constexpr uint64_t SpeexWarmUpFrames = 150;

    explicit DecodedSound(FlvFileData& data);

    // How many samples a read of the file's sound (silence left out) from
    // sample start delivers when up to count are asked for: those up to the
    // end of the tag that holds start, no more than a bounded amount. 0 at or
    // beyond the end.
    uint32_t samplesAt(uint64_t start, uint32_t count) const;

    // Writes the samples samplesAt(start, count) promised into out, 16-bit
    // little-endian with the channels interleaved. Throws only when memory
    // runs out.
    void read(uint64_t start, uint32_t samples, uint8_t* out);

    // The units the decoder rejected in the reads so far, and the first of
    // them: its first sample in the file's sound and its tag.
    uint64_t damagedCount() const { return damaged_.size(); }
    bool firstDamaged(uint64_t& sample, uint32_t& tag) const;

private:
    struct Cursor {
        decode::SoundDecoder decoder;
        uint32_t tag = 0;       // the next unit to decode: its tag,
        uint64_t unit = 0;      // its number in the tag,
        uint64_t frameBit = 0;  // and for Speex where its bits begin
        uint64_t lastUse = 0;
        bool atEnd = false;
    };
    struct Unit {
        uint32_t tag = 0;
        uint64_t unit = 0;
        bool valid = false;
        uint32_t samples = 0;
        std::vector<int16_t> pcm;
    };

    uint64_t tagSamples(uint32_t tag) const;
    uint64_t unitCount(uint32_t tag) const;
    uint32_t unitLength(uint32_t tag, uint64_t unit) const;
    uint64_t positionOf(uint32_t tag, uint64_t unit) const;
    uint32_t tagAt(uint64_t sample) const;
    uint32_t nextSoundTag(uint32_t after) const;

    void decodeInto(uint32_t tag, uint64_t unit);
    Cursor& cursorFor(uint32_t tag, uint64_t unit);
    void startAt(Cursor& cursor, uint64_t sample);
    void decodeUnit(Cursor& cursor, std::vector<int16_t>& out, bool served);
    const std::vector<uint8_t>& payload(uint32_t tag);

    FlvFileData& data_;
    decode::SoundCodec codec_;
    uint32_t decoderRate_;
    unsigned channels_;
    uint32_t unitSamples_;
    uint64_t warmUp_;
    size_t cursorCapacity_;
    std::vector<std::unique_ptr<Cursor>> cursors_;
    uint64_t uses_ = 0;
    Unit cache_;
    std::vector<int16_t> discarded_;
    uint32_t payloadTag_ = 0;
    bool payloadValid_ = false;
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> packet_;
    std::set<uint64_t> damaged_;  // the first sample of each rejected unit
};

}  // namespace corvalin
