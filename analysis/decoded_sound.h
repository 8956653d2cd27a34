// Sound the plug-in decodes (ADPCM, Nellymoser, G.711, Speex) and serves as
// 16-bit PCM: the rate and channels its decoder makes, by the rules of FLV's
// flags byte. The samples of each tag are counted from the codec's layout
// (codec/sound_layout.h) as the tags come in the one pass of open.
#pragma once

#include <cstdint>

#include "analysis/flv_file_data.h"
#include "analysis/flv_format.h"
#include "codec/sound_layout.h"

namespace corvalin {

// The served format of decoded sound.
struct DecodedFormat {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

// What the decoder of codec makes of a stream whose deciding tag has flags:
// Nellymoser is mono, at 8000 Hz for sound format 5 and 16000 Hz for 4
// whatever the rate bits say, and at the flags' rate for 6; G.711 is 8000
// Hz; Speex as Flash writes it 16000 Hz (a header in front of its frames
// says otherwise); ADPCM takes the flags' rate. Channels are the flags'
// except for Nellymoser.
DecodedFormat decodedFormat(CodecKind codec, const flv::AudioFlags& flags);

// The layout the samples of codec are counted by.
codec::SoundCodec soundCodecOf(CodecKind codec);

}  // namespace corvalin
