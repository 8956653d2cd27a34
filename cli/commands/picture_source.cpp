// Pictures as the editor shows them, through the module's decoder, reached
// as the host reaches a frame (from the key frame at or before it, the frames
// before it as preroll frames), in the 32-bit RGB the editor's display asks
// for, written as PNG files.
#include "picture_source.h"

#include "cli/commands/opening.h"
#include "cli/commands/png_image.h"
#include "cli/output/output_file.h"

namespace corvalin {

int PictureSource::finish(const std::string& path, int status) {
    close();
    return reportBreaches(host, path) ? ExitFailure : status;
}

bool PictureSource::open(const Arguments& arguments, const std::string& path) {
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

std::optional<Picture> PictureSource::picture(int64_t frame, const std::string& path) {
    if (!decoding->reach(frame)) return std::nullopt;
    std::string error;
    std::optional<Picture> rgb = rgbPicture(decoding->frameBuffer(), error);
    if (!rgb) complain(path + ": frame " + std::to_string(frame) + ": " + error);
    return rgb;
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

}  // namespace corvalin
