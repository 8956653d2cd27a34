// What the editor learns about one file through the plug-in's tables, in one
// plain record, and its two renderings: the JSON object of index --json and
// check, and the human listing of index. Both are written as they are made,
// through StandardOutput: neither is ever held whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/host/plugin_host.h"
#include "cli/output/failure.h"
#include "cli/output/json_writer.h"
#include "cli/output/standard_output.h"

namespace corvalin {

// Samples in a row that the plug-in describes alike, held once with their
// count: a run of silence, a lead-in or the empty frames of a gap is one
// entry however long it lasts, so that the record grows with what the file
// holds, not with the time it is served for.
template <typename Sample>
class SampleRuns {
public:
    struct Run {
        Sample sample;
        uint32_t count;  // more samples alike start a run of their own
    };

    void add(const Sample& sample) {
        if (!runs_.empty() && runs_.back().sample == sample && runs_.back().count < UINT32_MAX)
            ++runs_.back().count;
        else
            runs_.push_back({sample, 1});
    }
    // Calls each(sample) for every sample in order.
    template <typename Each>
    void forEach(Each each) const {
        for (const Run& run : runs_)
            for (uint32_t i = 0; i < run.count; ++i) each(run.sample);
    }

private:
    std::vector<Run> runs_;
};

// Its fields largest first, so that a run of one frame takes no more room
// than the frame did.
struct VideoFrameView {
    int64_t bytePosition = 0;
    uint32_t size = 0;  // what readSamples reports with a null buffer
    char typeChar = 0;
    uint8_t frameType = 0;
    bool isKey = false;

    bool operator==(const VideoFrameView&) const = default;
};

struct VideoView {
    std::vector<uint8_t> format;  // the getFormatSize bytes at getFormat
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    int64_t sampleCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    SampleRuns<VideoFrameView> frames;
};

struct AudioView {
    std::vector<uint8_t> format;
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    int64_t sampleCount = 0;
    // The word getStreamInfoV2 stored, or nothing when it left it alone.
    std::optional<uint32_t> streamFlags;
    bool isMp3 = false;                  // the format is MPEG Layer III
    SampleRuns<uint32_t> frameLengths;  // for MP3: each frame's readSamples size
};

struct FileView {
    std::string path;
    std::optional<Failure> error;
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

// The texts of a view's JSON, escaped ahead, so that writing it allocates
// nothing: made before the first byte of it is printed.
struct ViewTexts {
    explicit ViewTexts(const FileView& view);

    std::string path;
    std::string error;
    std::string report;
    std::string videoFormat;
    std::string audioFormat;
    std::array<std::string, 256> typeChars;  // each typeChar as a JSON text
};

// The members of the view's JSON object, without its braces, so that check
// can add its own after them.
void writeJsonMembers(JsonWriter<StandardOutput>& json, const FileView& view,
                      const ViewTexts& texts);

// The listing of index: a header line per stream and a row per video sample.
void writeText(StandardOutput& out, const FileView& view);

}  // namespace corvalin
