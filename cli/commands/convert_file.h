// One FLV file into one AVI file through the loaded plug-in: the job of
// corvalin convert IN OUT, and of each file of corvalin convert --to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands/examine_file.h"
#include "cli/output/failure.h"
#include "cli/host/plugin_host.h"
#include "cli/output/progress_line.h"

namespace corvalin {

enum class ConversionResult { Converted, Failed, Interrupted };

struct ConversionOutcome {
    ConversionResult result = ConversionResult::Failed;
    // Why it failed, with the file or the path that failed.
    Failure failure;
    // What failed without the names of the files, so that a batch can count
    // the files that failed alike: "nothing to convert: its video is H.264
    // (codec 7), which the plug-in does not serve".
    std::string kind;
    uint64_t bytesWritten = 0;      // the size of the AVI file made
    // Converted, but without what the editor does not get of the file: a
    // stream the plug-in does not serve, a cut, MP3 bytes in no frame, PCM
    // that plays as noise. The exit status stays that of a file converted.
    std::vector<Loss> losses;
    // The line that says the file was converted: "converted IN -> OUT (0.3
    // MB)", and what the AVI file lacks and why, in doctor's words. Made
    // before OUT takes its name, so that memory running out cannot leave an
    // OUT written that no line tells of.
    std::string line;
};

// Opens in through the plug-in, writes out by a temporary file that is
// renamed over it only when complete, and closes in. Warnings and breaches
// of the protocol are said on standard error as they come; whether out may
// be written is the caller's to decide. progress, when given, is advanced by
// the bytes read; without it the conversion shows a line of its own. An
// interrupt recorded by platform::interruptReceived stops it between two
// chunks, and the temporary file is removed.
ConversionOutcome convertFile(PluginHost& host, const std::string& in, const std::string& out,
                              ProgressLine* progress);

}  // namespace corvalin
