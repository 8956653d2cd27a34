// corvalin sheet: a contact sheet of up to 16 evenly spaced pictures, each
// with its time under it, written as a PNG file.
#include <optional>
#include <vector>

#include "cli/commands/command_list.h"
#include "cli/commands/contact_sheet.h"
#include "cli/commands/opening.h"
#include "cli/commands/picture_source.h"

namespace corvalin {

// Decodes all the pictures into memory before it lays out the sheet, so a frame that fails leaves
// no partial sheet behind. Each way out goes through finish, which closes the file and tells the
// breaches; one breach makes the exit status a failure even after the PNG has been written.
int runSheet(const Arguments& arguments) {
    const std::string& path = arguments.files.front();
    const std::string& out = *arguments.output;
    PictureSource source;
    if (!source.open(arguments, path)) return source.finish(path, ExitFailure);
    const std::vector<int64_t> frames = sheetFrames(source.decoding->sampleCount());
    // Past this point there is at least one picture, which the calls of front() below rely on.
    if (frames.empty()) {
        complain(path + ": its video has no frames");
        return source.finish(path, ExitFailure);
    }
    std::vector<SheetPicture> pictures;
    std::string listing;
    for (const int64_t frame : frames) {
        std::optional<Picture> rgb = source.picture(frame, path);
        // picture has had its chance to say why, so nothing is added here.
        if (!rgb) return source.finish(path, ExitFailure);
        // The layout is worked out from the first picture alone, so the others must match it:
        // after a 640x480 picture, one of 320x240 ends the command.
        if (!pictures.empty() && (rgb->width != pictures.front().rgb.width ||
                                  rgb->height != pictures.front().rgb.height)) {
            complain(path + ": frame " + std::to_string(frame) + " is " +
                     sizeText(rgb->width, rgb->height) + ", the first picture " +
                     sizeText(pictures.front().rgb.width, pictures.front().rgb.height));
            return source.finish(path, ExitFailure);
        }
        listing +=
            "  " + sheetTime(source.secondsOf(frame)) + "  frame " + std::to_string(frame) + "\n";
        // The pixels are moved, not copied, so rgb's size has to be compared before this.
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
    // Told only once the file is written, so a failed write prints no listing.
    writeOut(lines);
    return source.finish(path, ExitSuccess);
}

}  // namespace corvalin
