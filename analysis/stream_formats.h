// The last steps of open: the byte totals, the audio offset table and the two
// format headers that the host reads. Free functions, so that each can be
// checked on a record filled by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "flv_file_data.h"

namespace corvalin {

// What the first audio flags byte said, or for MP3 the first frame, or for
// decoded sound the format the decoder makes; all 0 when the file has no
// audio tag.
struct AudioProperties {
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t channelCount = 0;
    // MP3: the longest frame, which a frame gathered across tags can make
    // longer than every tag.
    uint32_t longestMp3Frame = 0;
    // MP3: the header of the first frame as a big-endian word, 0 when there
    // is no frame.
    uint32_t firstMp3Header = 0;
};

// The sum of the payload sizes, flags left out. open takes it over the index
// as scanned, before empty frames may be inserted.
uint64_t totalVideoBytes(const std::vector<TagEntry>& videoTags);

// The BITMAPINFOHEADER of the video stream.
BITMAPINFOHEADER videoFormatHeader(CodecKind videoCodec, int32_t videoWidth, int32_t videoHeight);

// Fills audioTagStart, audioBytes and maxAudioTagSize from audioTags.
void fillAudioTotals(FlvFileData& data);

// The 30 bytes of the audio format for data.audioCodec, from the totals that
// fillAudioTotals left and the number of MP3 frames; for decoded sound
// (data.audioDecoded) the header of its 16-bit PCM. Sets audioIsMp3 and
// samplesPerMp3Frame for the codecs that are served.
AudioFormat audioFormatHeader(FlvFileData& data, const AudioProperties& audio);

}  // namespace corvalin
