// The pictures and the sound made to keep time with each other, on the index
// alone.
#pragma once

#include <cstdint>

#include "analysis/flv_file_data.h"

namespace corvalin {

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
