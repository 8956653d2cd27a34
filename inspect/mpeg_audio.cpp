/*
 * Splits the big-endian header word into bit fields, then uses the tables to work out the frame's
 * length. A failed check returns what is decoded so far, so length and sample count stay zero
 * unless valid is set.
 */
#include "mpeg_audio.h"

#include "base/byte_order.h"
#include "codec/mpeg_audio_frame.h"

namespace corvalin::inspect {

namespace {

constexpr unsigned VersionMpeg1 = 3;
constexpr unsigned VersionReserved = 1;
constexpr unsigned LayerIII = 1;
constexpr unsigned ChannelModeMono = 3;

// kbit/s by bit-rate index: MPEG-1 Layer III, and MPEG-2/2.5 Layers II and III.
constexpr uint32_t Mpeg1Rates[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
constexpr uint32_t Mpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Hz by version (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and sampling-frequency index.
constexpr uint32_t Frequencies[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

MpegAudioHeader decodeMpegAudioHeader(const uint8_t* bytes) {
    const uint32_t word = readBig32(bytes);
    MpegAudioHeader header;
    header.synced = (word >> 21) == 0x7FF;
    header.version = (word >> 19) & 3;
    header.layer = (word >> 17) & 3;
    const unsigned rateIndex = (word >> 12) & 0xF;
    const unsigned frequencyIndex = (word >> 10) & 3;
    const unsigned padding = (word >> 9) & 1;
    header.channels = ((word >> 6) & 3) == ChannelModeMono ? 1 : 2;
    // Version 1 has only zero rates in the table and index 3 lies past its columns, so both must
    // leave before the lookup and the division by sampleRate.
    if (!header.synced || header.version == VersionReserved || frequencyIndex == 3) return header;
    header.sampleRate = Frequencies[header.version][frequencyIndex];
    // Index 15 would read past the 15 entries; a header refused here still carries its sample
    // rate.
    if (header.layer != LayerIII || rateIndex == 0 || rateIndex == 15) return header;
    const bool mpeg1 = header.version == VersionMpeg1;
    const uint32_t kbps = mpeg1 ? Mpeg1Rates[rateIndex] : Mpeg2Rates[rateIndex];
    // Samples per frame over 8 bits: 1152 / 8 or 576 / 8.
    const uint32_t coefficient = mpeg1 ? 144 : 72;
    // The division drops the fraction before padding adds its byte: 128 kbit/s at 44100 Hz gives
    // 18432000 / 44100 = 417, or 418 padded.
    header.frameLength = coefficient * kbps * 1000 / header.sampleRate + padding;
    header.samplesPerFrame = mpeg1 ? codec::Mpeg1Layer3Samples : codec::Mpeg2Layer3Samples;
    header.valid = true;
    return header;
}

}  // namespace corvalin::inspect
