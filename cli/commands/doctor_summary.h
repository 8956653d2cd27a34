// What corvalin doctor --summary says after the last file: the files by what
// the editor gets from them, the number of files with each finding, the
// seconds of sound and of picture lost where the findings tell them, and how
// many files lose a time they do not tell; in the text, the first few files
// of each; after doctor --decode, the pictures and sound frames the decoders
// rejected or concealed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/output/first_files.h"
#include "cli/output/json_writer.h"
#include "inspect/diagnosis.h"

namespace corvalin {

// Seconds the editor will not get of a file's streams, from the findings
// that quote them: the end of a file cut short (both streams), and MP3 bytes
// in no whole frame (the sound). A stream the editor does not get at all is
// counted by the streams, not here, since doctor cannot tell its length. A
// finding that names no seconds lost time doctor cannot tell.
struct TimeLost {
    double sound = 0;
    double picture = 0;
    bool unknown = false;  // some of the loss has no time
    double total() const { return sound + picture; }
};
TimeLost timeLost(const inspect::Diagnosis& diagnosis);

// How many files with the most lost the summary names.
constexpr size_t MostLostShown = 10;

class DoctorSummary {
public:
    void add(const std::string& path, const inspect::Diagnosis& diagnosis);
    void addUnreadableFolder(const std::string& path, const std::string& reason);

    // Lines, each ending in "\n".
    std::string text() const;
    // The value of the last line of doctor --json --summary, {"summary": this},
    // as JSON text.
    std::string jsonText() const;
    // Its members, into an object that json has open, for a caller that
    // adds members of its own after them.
    void writeJsonMembers(JsonWriter<std::string>& json) const;

private:
    struct FindingCount {
        inspect::Level level;
        std::string id;
        const FirstFiles* files;
    };
    struct LostIn {
        std::string path;
        TimeLost lost;
    };
    // Errors first, then warnings and infos; by the files with each, then by id.
    std::vector<FindingCount> findingCounts() const;
    // The files with the most lost, most first; of equal ones the first
    // examined. A file with a loss of unknown time is not among them.
    std::vector<LostIn> mostLost() const;

    uint64_t files_ = 0;
    uint64_t videoAndAudio_ = 0;
    FirstFiles videoOnly_;
    FirstFiles audioOnly_;
    FirstFiles nothing_;
    std::map<std::pair<inspect::Level, std::string>, FirstFiles> findings_;
    TimeLost lost_;
    std::vector<LostIn> filesWithLoss_;
    FirstFiles filesLossUnknown_;
    // What the decoders met, where doctor --decode asked them.
    uint64_t damagedPictures_ = 0;
    uint64_t damagedSoundFrames_ = 0;
    std::vector<std::pair<std::string, std::string>> unreadable_;  // path, reason
};

}  // namespace corvalin
