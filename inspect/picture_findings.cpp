// The pictures as the key frames' own headers state them: a size that
// changes inside the file, VP6 that asks to be cut to a smaller size, and
// frames that come before the first key frame.
#include <algorithm>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

void Diagnoser::pictures() {
    if (!editor_.video) return;
    const ServedVideo& served = *editor_.video;
    const PictureFacts& pictures = walk_.pictures;
    if (pictures.changes.count && pictures.first) {
        const PictureSize& first = *pictures.first;
        const PictureSize& changed = pictures.changed;
        add(pictures.changes.firstOffset, Level::Warning, ids::PictureSizeChange,
            printed("%s another picture size than the first, the first of them %dx%d where the "
                    "key frame at %s is %dx%d (as when a server appends a second recording); the "
                    "plug-in serves all the pictures as %dx%d: its decoder scales the others to "
                    "that size, and an AVI file saved with direct stream copy declares it for "
                    "them too",
                    plural(pictures.changes.count, "key frame states", "key frames state").c_str(),
                    changed.width, changed.height, hex(pictures.firstOffset).c_str(), first.width,
                    first.height, served.width, served.height))
            .numbers = {{"count", double(pictures.changes.count)},
                        {"width", changed.width},
                        {"height", changed.height},
                        {"firstWidth", first.width},
                        {"firstHeight", first.height}};
    }
    vp6Crop();
    beforeKeyFrame();
}

// VP6 codes whole macroblocks of 16x16 pixels, so a 400x300 clip is coded
// 400x304; the byte in front of each frame says how many columns and rows
// at the right and the bottom are the encoder's filler. The plug-in serves
// the picture without them: the stream's format gives the size shown, and
// its decoder cuts the filler off.
std::optional<PictureSize> Diagnoser::vp6CodedSize() const {
    const PictureFacts& pictures = walk_.pictures;
    const bool vp6 = walk_.decidedVideoCodec == f::VideoCodecVp6 ||
                     walk_.decidedVideoCodec == f::VideoCodecVp6Alpha;
    if (!vp6 || !pictures.first || !pictures.vp6Adjustment) return std::nullopt;
    return pictures.first;
}

void Diagnoser::vp6Crop() {
    const PictureFacts& pictures = walk_.pictures;
    if (!vp6CodedSize()) return;
    const int columns = pictures.vp6Adjustment >> 4;
    const int rows = pictures.vp6Adjustment & 0x0F;
    const PictureSize& coded = *pictures.first;
    const int width = coded.width - columns;
    const int height = coded.height - rows;
    if (width <= 0 || height <= 0) return;
    std::string cut;
    if (columns) cut = plural(unsigned(columns), "column", "columns") + " at the right";
    if (columns && rows) cut += " and ";
    if (rows) cut += plural(unsigned(rows), "row", "rows") + " at the bottom";
    add(pictures.firstOffset, Level::Info, ids::Vp6Crop,
        printed("the VP6 pictures are coded %dx%d and ask to be shown %dx%d; the plug-in "
                "serves the video as %dx%d and its decoder cuts off the encoder's filler (%s)",
                coded.width, coded.height, width, height, width, height, cut.c_str()))
        .numbers = {{"codedWidth", coded.width},
                    {"codedHeight", coded.height},
                    {"width", width},
                    {"height", height}};
}

// A recording that joins a live stream begins with the frames that follow
// a key frame it never got.
void Diagnoser::beforeKeyFrame() {
    const std::vector<VideoTagFacts>& tags = walk_.videoIndex;
    const auto key = std::find_if(tags.begin(), tags.end(),
                                  [](const VideoTagFacts& t) { return t.key && !t.empty; });
    uint64_t pictures = 0;
    uint64_t first = 0;
    for (auto t = tags.begin(); t != key; ++t)
        if (!t->empty && pictures++ == 0) first = t->offset;
    if (!pictures) return;
    if (key == tags.end())
        add(first, Level::Warning, ids::FramesBeforeKeyFrame,
            printed("none of the %s is a key frame; the editor can decode none of them",
                    plural(pictures, "video frame", "video frames").c_str()))
            .numbers = {{"count", double(pictures)}};
    else
        add(first, Level::Info, ids::FramesBeforeKeyFrame,
            printed("%s before the first key frame (at %s), as when a recording joins a live "
                    "stream; the editor cannot decode %s",
                    plural(pictures, "video frame comes", "video frames come").c_str(),
                    hex(key->offset).c_str(), pictures == 1 ? "it" : "them"))
            .numbers = {{"count", double(pictures)}};
}

}  // namespace corvalin::inspect
