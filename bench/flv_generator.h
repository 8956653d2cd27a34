// Makes large FLV files out of the tags of a small real one, for the
// benchmark: the source's audio and video tags are written over and over,
// each round's timestamps shifted to follow on from the last, until the file
// reaches the size asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvalin::bench {

struct GeneratorRequest {
    std::filesystem::path source;
    std::filesystem::path target;
    uint64_t targetBytes = 0;
    // When not 0, every video tag's data is padded with zero bytes to this
    // size, for files of frames larger than the read window.
    uint32_t videoDataBytes = 0;
};

struct GeneratedFlv {
    uint64_t bytes = 0;
    uint64_t videoTags = 0;
    uint64_t audioTags = 0;
    // Rounds over the source's tags; only the last may be incomplete, and
    // only when the request pads video tags.
    uint64_t rounds = 0;
    bool lastRoundComplete = true;
};

// False with a message when the source cannot be read or holds no audio or
// video tag, or the target cannot be written.
bool generateFlv(const GeneratorRequest& request, GeneratedFlv& result, std::string& error);

// A file whose sound pauses: the source's first video tag, then its smallest
// one again and again, pictureStepMs apart for pictureSpanMs, and its audio
// tags of the first second twice, the second time pauseMs after the first
// ends. With a pause of 0 the same tags play without one.
struct PauseRequest {
    std::filesystem::path source;
    std::filesystem::path target;
    uint32_t pauseMs = 0;
    uint32_t pictureSpanMs = 0;
    uint32_t pictureStepMs = 5000;
};

bool generatePausedFlv(const PauseRequest& request, GeneratedFlv& result, std::string& error);

}  // namespace corvalin::bench
