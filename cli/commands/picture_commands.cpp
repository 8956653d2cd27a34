// corvalin frame and corvalin sheet: pictures as the editor shows them,
// through the module's decoder, reached as the host reaches a frame (from the
// key frame at or before it, the frames before it as preroll frames), in the
// 32-bit RGB the editor's display asks for, written as PNG files.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "cli/commands/command_list.h"
#include "cli/commands/contact_sheet.h"
#include "cli/commands/opening.h"
#include "cli/commands/picture.h"
#include "cli/commands/png_image.h"
#include "cli/host/video_decoding.h"
#include "cli/output/output_file.h"

namespace corvalin {

namespace {

// One file opened with its decoder set to RGB, as the editor's preview has it.
struct PictureSource {
    PluginHost host;
    std::unique_ptr<HostedFile> file;
    std::unique_ptr<VideoDecoding> decoding;

    ~PictureSource() { close(); }

    // The decoder goes first: the host releases it before the sources.
    void close() {
        decoding.reset();
        if (file) file->close(&host.log());
        file.reset();
    }

    // Closes the file and names the breaches of the protocol; the exit
    // status, which they make a failure.
    int finish(const std::string& path, int status) {
        close();
        return reportBreaches(host, path) ? ExitFailure : status;
    }

    // Says why on standard error when it cannot, or when the output may not
    // be written.
    bool open(const Arguments& arguments, const std::string& path) {
        if (std::optional<std::string> refused = outputRefusal(path, *arguments.output, true)) {
            complain(*refused);
            return false;
        }
        if (!loadPlugin(arguments, host)) return false;
        FileView view;
        file = openThroughPlugin(host, path, view);
        if (!file) {
            reportProblems(view, host, path);
            return false;
        }
        std::string error;
        decoding = VideoDecoding::create(*file, path, EmptySample::InPreview, host.log(), error);
        if (!decoding) {
            complain(error);
            return false;
        }
        // The host asks for the user's format and walks down its own list
        // when the decoder refuses it.
        for (const int32_t format : RgbFormats)
            if (decoding->setFormat(format, true)) return true;
        complain(path + ": the decoder offers none of the host's RGB formats");
        return false;
    }

    double secondsOf(int64_t frame) const {
        if (decoding->rateNumerator() == 0) return 0;
        return double(frame) * decoding->rateDenominator() / decoding->rateNumerator();
    }

    std::optional<Picture> picture(int64_t frame, const std::string& path) {
        if (!decoding->reach(frame)) return std::nullopt;
        std::string error;
        std::optional<Picture> rgb = rgbPicture(decoding->frameBuffer(), error);
        if (!rgb) complain(path + ": frame " + std::to_string(frame) + ": " + error);
        return rgb;
    }
};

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

bool writePng(const Picture& rgb, const std::string& out) {
    const std::vector<uint8_t> png = pngBytes(rgb);
    if (png.empty()) {
        complain(out + ": the picture could not be encoded as PNG");
        return false;
    }
    OutputFile file(out);
    if (!file.create() || !file.write(png.data(), png.size()) || !file.commit()) {
        complain(file.error());
        return false;
    }
    return true;
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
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

int runSheet(const Arguments& arguments) {
    const std::string& path = arguments.files.front();
    const std::string& out = *arguments.output;
    PictureSource source;
    if (!source.open(arguments, path)) return source.finish(path, ExitFailure);
    const std::vector<int64_t> frames = sheetFrames(source.decoding->sampleCount());
    if (frames.empty()) {
        complain(path + ": its video has no frames");
        return source.finish(path, ExitFailure);
    }
    std::vector<SheetPicture> pictures;
    std::string listing;
    for (const int64_t frame : frames) {
        std::optional<Picture> rgb = source.picture(frame, path);
        if (!rgb) return source.finish(path, ExitFailure);
        if (!pictures.empty() && (rgb->width != pictures.front().rgb.width ||
                                  rgb->height != pictures.front().rgb.height)) {
            complain(path + ": frame " + std::to_string(frame) + " is " +
                     sizeText(rgb->width, rgb->height) + ", the first picture " +
                     sizeText(pictures.front().rgb.width, pictures.front().rgb.height));
            return source.finish(path, ExitFailure);
        }
        listing +=
            "  " + sheetTime(source.secondsOf(frame)) + "  frame " + std::to_string(frame) + "\n";
        pictures.push_back({source.secondsOf(frame), std::move(*rgb)});
    }
    const SheetLayout layout =
        sheetLayout(pictures.size(), pictures.front().rgb.width, pictures.front().rgb.height);
    // Made before OUT takes its name, as frame's line is.
    const std::string lines = out + ": " + std::to_string(pictures.size()) + " pictures of " +
                              sizeText(pictures.front().rgb.width, pictures.front().rgb.height) +
                              " in " + std::to_string(layout.columns) + " columns and " +
                              std::to_string(layout.rows) + " rows, shown at " +
                              sizeText(layout.pictureWidth, layout.pictureHeight) + ", " +
                              sizeText(layout.width, layout.height) + " pixels\n" + listing;
    if (!writePng(drawSheet(layout, pictures), out)) return source.finish(path, ExitFailure);
    writeOut(lines);
    return source.finish(path, ExitSuccess);
}

}  // namespace corvalin
