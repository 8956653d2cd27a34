/*
 * Two switches turn a codec kind into its served PCM format and the layout its samples are counted
 * by; both answer even for kinds that decodesAudio turns down.
 */
#include "analysis/decoded_sound.h"

namespace corvalin {

namespace {

constexpr uint32_t Nellymoser8kRate = 8000;
constexpr uint32_t Nellymoser16kRate = 16000;

}  // namespace

DecodedFormat decodedFormat(CodecKind codec, const flv::AudioFlags& flags) {
    switch (codec) {
        case AudioNellymoser8kMono:
            return {Nellymoser8kRate, 1};
        case AudioNellymoser16kMono:
            return {Nellymoser16kRate, 1};
        case AudioNellymoser:
            // A flags byte of 0x6B gives 22050 Hz and one channel here, although its stereo bit is
            // set.
            return {flags.sampleRate, 1};
        case AudioG711ALaw:
        case AudioG711MuLaw:
            return {codec::G711Rate, flags.channels};
        case AudioSpeex:
            return {codec::speexModeRate(codec::SpeexMode::Wideband), flags.channels};
        default:
            return {flags.sampleRate, flags.channels};
    }
}

codec::SoundCodec soundCodecOf(CodecKind codec) {
    switch (codec) {
        case AudioAdpcm:
            return codec::SoundCodec::Adpcm;
        case AudioG711ALaw:
        case AudioG711MuLaw:
            return codec::SoundCodec::G711;
        case AudioSpeex:
            return codec::SoundCodec::Speex;
        // All three Nellymoser kinds land here, as would a newly added kind without a case of its
        // own.
        default:
            return codec::SoundCodec::Nellymoser;
    }
}

}  // namespace corvalin
