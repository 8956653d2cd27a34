// corvalin frame: one picture as the editor shows it, decoded by the module,
// written as a PNG file.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "cli/commands/command_list.h"
#include "cli/commands/contact_sheet.h"
#include "cli/commands/opening.h"
#include "cli/commands/picture_source.h"

namespace corvalin {

namespace {

std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno || *end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The frame --number or --at names, or nothing when it names none of the
// video's frames; says why on standard error.
std::optional<int64_t> chosenFrame(const Arguments& arguments, const PictureSource& source,
                                   const std::string& path) {
    const int64_t frames = source.decoding->sampleCount();
    const std::string length =
        std::to_string(frames) + " frames, " + sheetTime(source.secondsOf(frames));
    if (arguments.frameNumber) {
        const std::optional<double> value = number(*arguments.frameNumber);
        if (!value || *value != std::floor(*value) || *value < 0) {
            complain("--number needs a frame number (0, 1, ...), not " + *arguments.frameNumber);
            return std::nullopt;
        }
        if (*value >= double(frames)) {
            complain(path + ": it has no frame " + *arguments.frameNumber + ": its video has " +
                     length);
            return std::nullopt;
        }
        return int64_t(*value);
    }
    const std::optional<double> seconds = number(*arguments.frameTime);
    if (!seconds || *seconds < 0) {
        complain("--at needs a time in seconds (0, 1.5, ...), not " + *arguments.frameTime);
        return std::nullopt;
    }
    // The frame shown at that time: the one whose interval holds it.
    const double exact = *seconds * source.decoding->rateNumerator() /
                         std::max<uint32_t>(source.decoding->rateDenominator(), 1);
    const double frame = std::floor(exact + 1e-9);
    if (frame >= double(frames)) {
        complain(path + ": " + *arguments.frameTime + " s is past the end of its video (" + length +
                 ")");
        return std::nullopt;
    }
    return int64_t(frame);
}

}  // namespace

int runFrame(const Arguments& arguments) {
    const std::string& path = arguments.files.front();
    const std::string& out = *arguments.output;
    PictureSource source;
    if (!source.open(arguments, path)) return source.finish(path, ExitFailure);
    const std::optional<int64_t> frame = chosenFrame(arguments, source, path);
    if (!frame) return source.finish(path, ExitFailure);
    const std::optional<Picture> rgb = source.picture(*frame, path);
    if (!rgb) return source.finish(path, ExitFailure);
    // The line is made before OUT takes its name: memory that runs out
    // while it is made leaves no OUT behind the message that nothing more
    // was written.
    const std::string line = out + ": frame " + std::to_string(*frame) + " at " +
                             sheetTime(source.secondsOf(*frame)) + ", " +
                             sizeText(rgb->width, rgb->height) + "\n";
    if (!writePng(*rgb, out)) return source.finish(path, ExitFailure);
    writeOut(line);
    return source.finish(path, ExitSuccess);
}

}  // namespace corvalin
