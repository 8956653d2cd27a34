// Pictures of the Flash-era video codecs, decoded by the bundled libavcodec
// and converted by libswscale into one output buffer of the decoder's own:
// compressed frames in, a picture in the layout asked for out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvalin::decode {

enum class PictureCodec { SorensonH263, Vp6, Vp6Alpha, ScreenVideo, ScreenVideo2 };

// The layouts the output can take. YUV is BT.601 of limited range; the RGB
// formats are little-endian words, blue in the lowest bits.
enum class PixelFormat {
    Yuv420Planar,  // Y, then Cb and Cr at half the width and height, rounded up
    Yuyv,
    Uyvy,
    Rgb888,    // B, G, R bytes
    Xrgb8888,  // B, G, R and an unused byte
    Rgb565,
    Xrgb1555,
};

// The largest picture side decoded. VP6 and Screen video cannot state more
// (4080 and 4095); an H.263 header can state 65535x65535, which would take
// gigabytes.
constexpr int32_t LargestPictureSide = 4096;

// Whether a picture of that size is decoded at all.
constexpr bool isDecodableSize(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= LargestPictureSide && height <= LargestPictureSide;
}

// Where a picture lies in the output: the first byte of each plane's top row
// and the step from one row to the next, negative for a bottom-up picture.
// Packed formats use plane 0 alone.
struct PictureLayout {
    PixelFormat format;
    int32_t width;
    int32_t height;
    uint8_t* planes[3];
    ptrdiff_t pitches[3];
};

class PictureDecoder {
public:
    struct Setup {
        PictureCodec codec;
        // The picture the output holds; a frame of another size is scaled to it.
        int32_t width;
        int32_t height;
        // VP6: columns to cut at the right (high nibble) and rows at the
        // bottom (low nibble) of the coded picture.
        uint8_t vp6SizeAdjustment;
    };

    // A decoder whose output holds black in the codec's own format; null
    // when the size is not decodable or the memory is not there. The
    // library is opened on the first frame.
    static std::unique_ptr<PictureDecoder> create(const Setup& setup);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // 4:2:0 planar for H.263 and VP6, whose pictures are YUV; 32-bit RGB for
    // Screen video, whose pictures are RGB.
    PixelFormat ownFormat() const;

    // Lays the output out anew in format, at the same address: rows 4-byte
    // aligned as in a bitmap, RGB bottom-up, when asDib; otherwise top-down
    // rows aligned for the library's vector code. The output then holds the
    // latest picture in that format, or black before any.
    const PictureLayout& setOutput(PixelFormat format, bool asDib);
    const PictureLayout& output() const { return output_; }
    // The lowest address of the output, whatever its layout.
    const uint8_t* outputBase() const { return buffer_; }

    struct Outcome {
        bool picture;  // a new picture came of the frame
        bool damaged;  // the library rejected the frame or concealed damage in it
    };
    // Decodes one frame of count bytes. keyFrame is the file's word for it,
    // which Screen video 2 needs; colourLength, for VP6 with alpha, is where
    // the alpha frame starts in bytes. A new picture goes into the output at
    // once when show, else when showLatest asks for it.
    Outcome decode(const uint8_t* bytes, uint32_t count, bool keyFrame, uint32_t colourLength,
                   bool show);
    // Puts the latest picture into the output, if a decode did not.
    void showLatest();
    bool hasPicture() const;
    // Forgets every picture: the output is black, and the library starts
    // over at the next key frame.
    void reset();

private:
    // What the library holds for one decoder; only the source knows its types.
    struct Library;

    PictureDecoder(const Setup& setup, uint8_t* buffer, size_t bufferBytes,
                   std::unique_ptr<Library> library);
    bool openLibrary();
    void convertLatest();
    void turnRowsOver();
    void fillBlack();

    Setup setup_;
    uint8_t* buffer_;
    size_t bufferBytes_;
    PictureLayout output_{};
    std::unique_ptr<Library> library_;
    bool latestShown_ = true;
};

}  // namespace corvalin::decode
