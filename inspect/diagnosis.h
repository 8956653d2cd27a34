// What corvalin doctor tells the user about one file: a summary of what the
// editor gets, and findings that say what is wrong or missing and why. The
// findings come from doctor's own walk over the file and from what the
// loaded plug-in serves, which the caller gathers through the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/flv_walk.h"

namespace corvalin::inspect {

// error: data in the file that the editor will not get, or a stream it
// will not get at all.
enum class Level { Info, Warning, Error };
const char* levelName(Level level);

struct Finding {
    uint64_t offset = 0;
    Level level = Level::Info;
    std::string id;  // stable: scripts may match on it
    std::string message;
    // The numbers the message quotes, by name, for --json.
    std::vector<std::pair<std::string, double>> numbers;
    std::string property;  // metadata-mismatch: the onMetaData property it is about
};

// The video stream as the plug-in serves it.
struct ServedVideo {
    uint32_t compression = 0;  // the format's four-character code, 0 when it has none
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    int64_t samples = 0;
    std::vector<bool> emptySamples;  // a read of no bytes, sample by sample
    // The samples in front that are key frames of no bytes and no place in
    // the file: the empty frames the plug-in puts before a late picture.
    int64_t leadInFrames = 0;
};

// The audio stream as the plug-in serves it.
struct ServedAudio {
    uint16_t formatTag = 0;  // WAVE_FORMAT_PCM 1, WAVE_FORMAT_MPEGLAYER3 0x55
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 0;
    int64_t samples = 0;
};

struct EditorView {
    bool opened = true;  // false when the plug-in refused the file or failed to open it
    std::optional<ServedVideo> video;
    std::optional<ServedAudio> audio;
};

// The editor's side of one file, in numbers and in the words of the summary.
struct VideoSummary {
    bool served = false;
    std::string codec;  // the file's codec, empty when it has no video
    int codecId = -1;
    std::string fourcc;
    int32_t width = 0;
    int32_t height = 0;
    int64_t frames = 0;
    double framesPerSecond = 0;
    int64_t leadInFrames = 0;  // empty key frames in front of the file's first picture
    uint64_t emptyFramesInserted = 0;
    std::vector<int64_t> emptyFramesAt;  // the first places
    double largestTimingErrorMs = 0;
    std::string text;
};

struct AudioSummary {
    bool served = false;
    std::string codec;
    int soundFormat = -1;
    uint32_t sampleRate = 0;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    int64_t samples = 0;  // MP3: frames
    uint64_t silentSamples = 0;  // served where the file's sound is missing
    double seconds = 0;
    std::string text;
};

struct Diagnosis {
    VideoSummary video;
    AudioSummary audio;
    std::vector<Finding> findings;  // by offset

    bool hasError() const;
};

// How many places of inserted empty frames the summary names.
constexpr size_t EmptyFramePlacesShown = 10;

Diagnosis diagnose(const FileWalk& walk, const EditorView& editor);

// A timing error in milliseconds as doctor shows it, the same in its text
// and its JSON: to a tenth of a millisecond, positive where the editor shows
// the frame later than its timestamp, negative where earlier, and never -0.
double shownTimingErrorMs(double ms);

// The names of the codec ids and sound formats of FLV, as users know them.
std::string videoCodecName(uint8_t codecId);
std::string soundFormatName(uint8_t soundFormat);

}  // namespace corvalin::inspect
