/*
 * Chooses the frames of a contact sheet, works out its grid and paints it as packed rows of three
 * bytes a pixel. The layout is computed once from the number and size of the pictures, and the
 * drawing takes every position from it, so both must be given the same set of pictures. Each
 * picture is shrunk if needed, copied into its cell and labelled with its time.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <stb/stb_easy_font.h>

namespace corvalin {

namespace {

constexpr uint8_t Background[3] = {32, 32, 32};
constexpr uint8_t TextColour[3] = {240, 240, 240};
// The font's pixels are drawn as squares of this side.
constexpr int32_t TextScale = 2;
// The widest time the sheet writes below nine hours.
constexpr char WidestTime[] = "8:88:88.88";

int32_t textWidth(const std::string& text) {
    // The font library takes a pointer to non-const characters, hence the copy.
    std::string copy = text;
    return stb_easy_font_width(copy.data()) * TextScale;
}

// Fills from x0, y0 up to but not including x1, y1. The corners are clamped to the sheet, so text
// reaching past an edge is cut off instead of written outside the buffer.
void fill(Picture& sheet, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t* colour) {
    x0 = std::clamp(x0, 0, sheet.width);
    x1 = std::clamp(x1, 0, sheet.width);
    y0 = std::clamp(y0, 0, sheet.height);
    y1 = std::clamp(y1, 0, sheet.height);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            std::copy(colour, colour + 3, &sheet.bytes[(size_t(y) * sheet.width + x) * 3]);
}

// The font's quads, each an upright rectangle from its first corner to its third.
void drawText(Picture& sheet, const std::string& text, int32_t x, int32_t y) {
    struct Vertex {
        float x, y, z;
        uint8_t colour[4];
    };
    // The library writes vertices of 16 bytes: three floats and four colour bytes. The struct must
    // match that, since its array is handed over as the raw buffer.
    static_assert(sizeof(Vertex) == 16);
    // Room for 32 quads of four vertices for each character.
    std::vector<Vertex> vertices(text.size() * 4 * 32);
    std::string copy = text;
    const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, vertices.data(),
                                          int(vertices.size() * sizeof(Vertex)));
    for (int quad = 0; quad < quads; ++quad) {
        const Vertex& from = vertices[size_t(quad) * 4];
        const Vertex& to = vertices[size_t(quad) * 4 + 2];
        fill(sheet, x + int32_t(std::lround(from.x * TextScale)),
             y + int32_t(std::lround(from.y * TextScale)),
             x + int32_t(std::lround(to.x * TextScale)), y + int32_t(std::lround(to.y * TextScale)),
             TextColour);
    }
}

// Copies whole rows without clamping, unlike fill, so the picture must lie entirely within the
// sheet.
void place(Picture& sheet, const Picture& picture, int32_t x, int32_t y) {
    for (int32_t row = 0; row < picture.height; ++row)
        std::copy_n(&picture.bytes[size_t(row) * picture.width * 3], size_t(picture.width) * 3,
                    &sheet.bytes[(size_t(y + row) * sheet.width + x) * 3]);
}

}  // namespace

std::vector<int64_t> sheetFrames(int64_t frameCount) {
    std::vector<int64_t> frames;
    const int64_t count = std::min(frameCount, sheet::MostPictures);
    // The middle of share i, rounded down. Of 100 frames, 16 are shown, from 100 / 32 = 3 to 3100
    // / 32 = 96; with 16 frames or fewer this gives every frame once. A count of zero or less
    // gives an empty list.
    for (int64_t i = 0; i < count; ++i) frames.push_back((2 * i + 1) * frameCount / (2 * count));
    return frames;
}

std::string sheetTime(double seconds) {
    // Rounds down to whole hundredths. The small addition keeps a product just below a whole
    // number from losing one: 0.29 * 100 is slightly under 29 in floating point. Negative times
    // become zero.
    const int64_t hundredths = int64_t(std::floor(std::max(seconds, 0.0) * 100 + 1e-6));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", (long long)(hundredths / 360000),
                  (long long)(hundredths / 6000 % 60), (long long)(hundredths / 100 % 60),
                  (long long)(hundredths % 100));
    return text;
}

SheetLayout sheetLayout(size_t pictures, int32_t width, int32_t height) {
    SheetLayout layout;
    if (pictures == 0 || width <= 0 || height <= 0) return layout;
    layout.columns = int32_t(std::min<int64_t>(int64_t(pictures), sheet::Columns));
    // Rounds up, so a last row that is only partly filled still counts: 5 pictures in 4 columns
    // take 2 rows.
    layout.rows = int32_t((int64_t(pictures) + layout.columns - 1) / layout.columns);
    // The 1.0 keeps small pictures from being enlarged. For 1920 by 1080 the scale is 320 / 1920,
    // which gives 320 by 180.
    const double scale =
        std::min({1.0, double(sheet::LargestSide) / width, double(sheet::LargestSide) / height});
    // A very long, thin picture could round to nothing on its short side, so at least one pixel is
    // kept.
    layout.pictureWidth = std::max<int32_t>(1, int32_t(std::lround(width * scale)));
    layout.pictureHeight = std::max<int32_t>(1, int32_t(std::lround(height * scale)));
    layout.cellWidth = std::max(layout.pictureWidth, textWidth(WidestTime) + 2 * sheet::Margin);
    layout.cellHeight = layout.pictureHeight + sheet::LabelHeight;
    // One margin in front, then one after each cell, so the outer border is as wide as the gaps.
    layout.width = sheet::Margin + layout.columns * (layout.cellWidth + sheet::Margin);
    layout.height = sheet::Margin + layout.rows * (layout.cellHeight + sheet::Margin);
    return layout;
}

Picture drawSheet(const SheetLayout& layout, const std::vector<SheetPicture>& pictures) {
    Picture sheet{layout.width, layout.height, {}};
    sheet.bytes.resize(size_t(layout.width) * size_t(layout.height) * 3);
    fill(sheet, 0, 0, sheet.width, sheet.height, Background);
    // Shared by all pictures that need resizing; each overwrites it and is copied to the sheet
    // before the next.
    Picture small{layout.pictureWidth, layout.pictureHeight, {}};
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Cells fill from left to right, then downwards. The layout must have at least one column
        // if there are pictures.
        const int32_t column = int32_t(i % size_t(layout.columns));
        const int32_t row = int32_t(i / size_t(layout.columns));
        const int32_t cellX = sheet::Margin + column * (layout.cellWidth + sheet::Margin);
        const int32_t cellY = sheet::Margin + row * (layout.cellHeight + sheet::Margin);
        const Picture& picture = pictures[i].rgb;
        const Picture* shown = &picture;
        if (picture.width != layout.pictureWidth || picture.height != layout.pictureHeight) {
            small.bytes.resize(size_t(small.width) * size_t(small.height) * 3);
            // The zero strides mean rows without padding, as place expects.
            stbir_resize_uint8(picture.bytes.data(), picture.width, picture.height, 0,
                               small.bytes.data(), small.width, small.height, 0, 3);
            shown = &small;
        }
        place(sheet, *shown, cellX + (layout.cellWidth - layout.pictureWidth) / 2, cellY);
        const std::string time = sheetTime(pictures[i].seconds);
        // Centres the label in its cell and in the strip below the picture: 7 font pixels drawn at
        // double size take 14 of the 24 rows, leaving 5 above.
        drawText(sheet, time, cellX + (layout.cellWidth - textWidth(time)) / 2,
                 cellY + layout.pictureHeight + (sheet::LabelHeight - 7 * TextScale) / 2);
    }
    return sheet;
}

}  // namespace corvalin
