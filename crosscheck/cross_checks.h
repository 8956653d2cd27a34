// doctor reads the file with a walk of its own, written apart from the
// plug-in's, so that each checks the other: both must keep the same tags and
// find the same MP3 frames, and doctor's reading of how the plug-in keeps
// time must come to the plug-in's lead-in and runs of silence. The fuzzer
// runs these on every input and stops at a difference; an ordinary test
// replays the fuzzer's seeds and the hostile files through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/flv_file_data.h"

namespace corvalin {

// What open made of the file whose bytes are given, against doctor's walk
// over the same bytes: every difference, in words; none when they agree.
// doctor waits to count a tag until it is settled where the plug-in goes
// back after a damaged header: both must keep the same tags.
std::vector<std::string> tagsAgainstDoctor(const FlvFileData& record, const uint8_t* bytes,
                                           size_t size);
std::vector<std::string> mp3AgainstDoctor(const FlvFileData& record, const uint8_t* bytes,
                                          size_t size);
std::vector<std::string> syncAgainstDoctor(const FlvFileData& record, const uint8_t* bytes,
                                           size_t size);

}  // namespace corvalin
