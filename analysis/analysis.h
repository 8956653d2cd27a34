// The steps that turn one FLV file into its FlvFileData. Each is a free
// function over the record or over plain bytes, so that it can be exercised
// without a file or a host.
#pragma once

#include <cstdint>
#include <vector>

#include "flv_file_data.h"
#include "flv_format.h"

namespace corvalin {

// What open made of the file: its index, or why there is none.
enum class OpenStatus {
    Opened,
    CannotOpen,   // the file could not be opened
    NotFlv,       // its first bytes are not an FLV header of version 1
    OutOfMemory,  // the index did not fit in memory
};

// The body of the input file's open: opens path, checks the header, walks every
// tag and runs the finishing steps. Whatever it answers but Opened, the record
// holds no index (the file stays open when it was not FLV); the input file
// tells the host.
OpenStatus open(FlvFileData& data, const wchar_t* path) noexcept;

// The bytes between a video tag's flags byte and the payload the stream
// serves: VP6's size-adjustment byte, and for VP6 with alpha the 24-bit
// offset of the alpha frame after it. Inline, since the walk asks it for
// every video tag.
inline uint32_t videoSkipBytes(CodecKind videoCodec) {
    if (videoCodec == VideoVp6) return flv::Vp6SkipBytes;
    if (videoCodec == VideoVp6Alpha) return flv::Vp6AlphaSkipBytes;
    return 0;
}

// The file offset of the tag whose payload an entry of videoTags serves.
inline uint64_t videoTagOffset(const TagEntry& entry, CodecKind videoCodec) {
    return entry.payloadOffset - flv::TagHeadRead - videoSkipBytes(videoCodec);
}

// Learns the picture size from the start of a video frame. Writes both cells
// or neither, and reads no byte at or beyond count.
void probePictureSize(CodecKind kind, const uint8_t* bytes, uint32_t count, int32_t& width,
                      int32_t& height);

// Works out the constant frame rate, fills timestamp gaps with empty frames
// where that fits the timestamps better, and records the rates and the largest
// timing error.
void analyzeFrameTiming(std::vector<TagEntry>& videoTags, double& frameRate,
                        double& actualFrameRate, double& maxSyncError);

// The editor plays the served sound samples one after another from the first
// picture on and knows nothing of the tags' timestamps. Where both streams
// are served and the file's sound starts later than its picture, pauses, or
// starts before the picture, this makes the two keep time: empty key frames
// in front of a picture that starts late (leadInFrames), and runs of
// silence where the sound is missing (silence). Below the threshold of a
// frame or 100 ms, whichever is longer, nothing changes; nor where the
// picture does not keep time with its own timestamps, or where the lead-in
// or a silence would last longer than the video. firstMp3Header is the
// header of the first MP3 frame, which silent frames are made of.
void keepStreamsInTime(FlvFileData& data, uint32_t firstMp3Header);

}  // namespace corvalin
