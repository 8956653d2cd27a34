// What the editor learns about one file through the plug-in's tables, in one
// plain record, and its two renderings: the JSON object of index --json and
// check, and the human listing of index.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/plugin_host.h"

namespace corvalin {

struct VideoFrameView {
    char typeChar = 0;
    uint8_t frameType = 0;
    int64_t bytePosition = 0;
    uint32_t size = 0;  // what readSamples reports with a null buffer
    bool isKey = false;
};

struct VideoView {
    std::vector<uint8_t> format;  // the getFormatSize bytes at getFormat
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    int64_t sampleCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<VideoFrameView> frames;
};

struct AudioView {
    std::vector<uint8_t> format;
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    int64_t sampleCount = 0;
    // The word getStreamInfoV2 stored, or nothing when it left it alone.
    std::optional<uint32_t> streamFlags;
    bool isMp3 = false;                  // the format is MPEG Layer III
    std::vector<uint32_t> frameLengths;  // for MP3: each frame's readSamples size
};

struct FileView {
    std::string path;
    std::optional<std::string> error;
    bool errorFromPlugin = false;       // the error is a message the plug-in reported
    std::optional<std::string> report;  // with "\r\n" as the plug-in builds it
    std::optional<VideoView> video;
    std::optional<AudioView> audio;
};

// Fills the stream parts of view from the file's sources; the report is taken
// when takeReport is set. Breaches of the protocol go to log.
void describeStreams(HostedFile& file, bool takeReport, ProtocolLog& log, FileView& view);

// The wFormatTag of a WAVEFORMATEX, or 0 when the format is too short.
uint16_t waveFormatTag(const std::vector<uint8_t>& format);

std::string lowercaseHex(const std::vector<uint8_t>& bytes);

nlohmann::ordered_json toJson(const FileView& view);

// The listing of index: a header line per stream and a row per video sample.
std::string toText(const FileView& view);

}  // namespace corvalin
