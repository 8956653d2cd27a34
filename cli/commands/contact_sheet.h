// corvalin sheet's picture: a grid of evenly spaced pictures of a video, each
// with its time under it, made from the pictures the decoder gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands/picture.h"

namespace corvalin {

namespace sheet {
constexpr int64_t MostPictures = 16;
constexpr int64_t Columns = 4;
// Around and between the cells.
constexpr int32_t Margin = 8;
// Below each picture, for its time.
constexpr int32_t LabelHeight = 24;
// Larger pictures are made smaller to fit, keeping their shape.
constexpr int32_t LargestSide = 320;
}  // namespace sheet

// The frames of a video of frameCount frames that the sheet shows: up to 16,
// each in the middle of an equal share of the video.
std::vector<int64_t> sheetFrames(int64_t frameCount);

// "0:01:23.40": hours, minutes, seconds and hundredths.
std::string sheetTime(double seconds);

struct SheetLayout {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t pictureWidth = 0;  // as shown, made smaller where the picture is large
    int32_t pictureHeight = 0;
    int32_t cellWidth = 0;  // the picture's, or its time's where that is wider
    int32_t cellHeight = 0;  // the picture's and the time's below it
    int32_t width = 0;
    int32_t height = 0;
};

SheetLayout sheetLayout(size_t pictures, int32_t width, int32_t height);

struct SheetPicture {
    double seconds = 0;
    Picture rgb;
};

// The sheet in red, green and blue; every picture must have the size the
// layout was made for.
Picture drawSheet(const SheetLayout& layout, const std::vector<SheetPicture>& pictures);

}  // namespace corvalin
