// doctor's findings: the order in which each concern looks at the walk and
// at what the editor is served, and the parts they share.
#include "inspect/diagnosis.h"

#include <algorithm>
#include <cmath>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

// Without a signature one error at offset 0 stands for the whole file and the later checks are
// skipped. Otherwise each concern adds its findings to out_ in turn, and finish() puts them in
// file order.
Diagnosis Diagnoser::run() {
    if (!walk_.signature) {
        // Asked before the size, so that a file that failed to read is not reported as empty.
        if (!walk_.readable)
            add(0, Level::Error, ids::ReadError,
                "the file could not be read from its start; the editor gets nothing from it");
        else if (walk_.fileSize == 0)
            add(0, Level::Error, ids::NotFlv, "the file is empty; the editor does not open it");
        else
            add(0, Level::Error, ids::NotFlv,
                "the file does not begin with \"FLV\" and version 1; the editor does not open "
                "it");
        // Still needed here: it gives both summary lines their "does not open" text.
        summaries();
        return finish();
    }
    header();
    structure();
    summaries();
    codecs();
    pictures();
    timing();
    mp3();
    pcm();
    metadata();
    return finish();
}

// The reference lets the caller attach numbers or a property. It holds only until the next add(),
// which may reallocate the vector.
Finding& Diagnoser::add(uint64_t offset, Level level, const char* id, std::string message) {
    out_.findings.push_back({offset, level, id, std::move(message), {}, {}});
    return out_.findings.back();
}

Diagnosis Diagnoser::finish() {
    // Stable, so findings at one offset keep the order in which the concerns added them.
    std::stable_sort(out_.findings.begin(), out_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    // This empties out_, so a Diagnoser can run only once; diagnose() makes a new one for each
    // call.
    return std::move(out_);
}

uint32_t Diagnoser::highestTimestamp() const {
    return std::max(walk_.video.tags ? walk_.video.highestShown : 0,
                    walk_.audio.tags ? walk_.audio.highestTimestamp : 0);
}

uint32_t Diagnoser::lowestFirstTimestamp() const {
    // A missing stream must stay out of the minimum, where a 0 of its own would win.
    if (walk_.video.tags && walk_.audio.tags)
        return std::min(walk_.video.firstTimestamp, walk_.audio.firstTimestamp);
    return walk_.video.tags ? walk_.video.firstTimestamp : walk_.audio.firstTimestamp;
}

double Diagnoser::measuredSeconds() const {
    if (!walk_.video.tags && !walk_.audio.tags) return 0;
    // Converted before subtracting, since unsigned values would wrap if the highest lay below the
    // first. The added step gives the last picture its length: 0 to 960 ms at 40 ms a step is 1 s.
    return (double(highestTimestamp()) - double(lowestFirstTimestamp()) + videoStepMs()) / 1000.0;
}

// A caller that gets a non-null value may use its number unchecked: absent, non-numeric, infinite
// and NaN properties all give null.
const Amf0Value* Diagnoser::metaNumber(const char* name) const {
    if (!walk_.metadata) return nullptr;
    const Amf0Value* value = walk_.metadata->value.member(name);
    return value && value->type == Amf0Type::Number && std::isfinite(value->number) ? value
                                                                                    : nullptr;
}

double shownTimingErrorMs(double ms) {
    // An error of -0.04 ms rounds to -0, which equals 0 and is replaced by a plain 0.0; -12.34
    // becomes -12.3.
    const double tenths = std::round(ms * 10) / 10;
    return tenths == 0 ? 0.0 : tenths;
}

const char* levelName(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "error";
}

Diagnosis diagnose(const FileWalk& walk, const EditorView& editor) {
    return Diagnoser(walk, editor).run();
}

bool Diagnosis::hasError() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.level == Level::Error; });
}

}  // namespace corvalin::inspect
