// The steps that turn one FLV file into its FlvFileData. Each is a free
// function over the record or over plain bytes, so that it can be exercised
// without a file or a host.
#pragma once

#include <cstdint>
#include <vector>

#include "flv_file_data.h"

namespace corvalin {

// The body of the input file's open: opens path, checks the header, walks every
// tag and runs the finishing steps. Errors go to the record's error callback;
// nothing is thrown.
void open(FlvFileData& data, const wchar_t* path);

// Learns the picture size from the start of a video frame. Writes both cells
// or neither, and reads no byte at or beyond count.
void probePictureSize(CodecKind kind, const uint8_t* bytes, uint32_t count, int32_t& width,
                      int32_t& height);

// Appends the MPEG audio Layer III frames of one payload taken as an MP3
// stream of its own; open cuts the stream of all MP3 tags with
// Mp3StreamSplitter (mp3_frames.h).
void splitMp3Frames(const uint8_t* payload, uint32_t payloadSize, uint32_t tagIndex,
                    std::vector<Mp3FrameEntry>& frames);

// Works out the constant frame rate, fills timestamp gaps with empty frames
// where that fits the timestamps better, and records the rates and the largest
// timing error.
void analyzeFrameTiming(std::vector<TagEntry>& videoTags, double& frameRate,
                        double& actualFrameRate, double& maxSyncError);

}  // namespace corvalin
