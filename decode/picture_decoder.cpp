#include "decode/picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "decode/libav.h"
#include "decode/library_log.h"

namespace corvalin::decode {

namespace {

// A bitmap's rows are 4-byte aligned; other rows are aligned for the
// library's widest vector code, as its own frames are.
constexpr size_t DibRowAlignment = 4;
constexpr size_t VectorRowAlignment = 64;
constexpr size_t OutputSlack = 256;

// VP6 with alpha: the packet the library takes starts with the 24-bit
// offset of the alpha frame, which the served sample starts after.
constexpr uint32_t AlphaOffsetBytes = 3;
constexpr uint32_t LargestAlphaOffset = 0xFFFFFF;

// The scaling the ffmpeg program converts with by default, so that the
// output's pixels are those of its conversion of the same picture.
constexpr int ConversionFlags = SWS_BICUBIC;

// Black in limited-range YUV.
constexpr uint8_t BlackLuma = 16;
constexpr uint8_t BlackChroma = 128;

const char* libraryDecoderName(PictureCodec codec) {
    switch (codec) {
        case PictureCodec::SorensonH263:
            return "flv";
        case PictureCodec::Vp6:
            return "vp6f";
        case PictureCodec::Vp6Alpha:
            return "vp6a";
        case PictureCodec::ScreenVideo:
            return "flashsv";
        case PictureCodec::ScreenVideo2:
            return "flashsv2";
    }
    return "";
}

AVPixelFormat libraryFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuv420Planar:
            return AV_PIX_FMT_YUV420P;
        case PixelFormat::Yuyv:
            return AV_PIX_FMT_YUYV422;
        case PixelFormat::Uyvy:
            return AV_PIX_FMT_UYVY422;
        case PixelFormat::Rgb888:
            return AV_PIX_FMT_BGR24;
        case PixelFormat::Xrgb8888:
            return AV_PIX_FMT_BGR0;
        case PixelFormat::Rgb565:
            return AV_PIX_FMT_RGB565LE;
        case PixelFormat::Xrgb1555:
            return AV_PIX_FMT_RGB555LE;
    }
    return AV_PIX_FMT_NONE;
}

bool isRgb(PixelFormat format) {
    return format == PixelFormat::Rgb888 || format == PixelFormat::Xrgb8888 ||
           format == PixelFormat::Rgb565 || format == PixelFormat::Xrgb1555;
}

int planeCount(PixelFormat format) { return format == PixelFormat::Yuv420Planar ? 3 : 1; }

// The bytes of one row of a plane and its number of rows. Sizes are below
// LargestPictureSide, so every product fits.
struct PlaneShape {
    size_t rowBytes;
    size_t rows;
};

PlaneShape planeShape(PixelFormat format, int32_t width, int32_t height, int plane) {
    const auto w = size_t(width);
    const auto h = size_t(height);
    switch (format) {
        case PixelFormat::Yuv420Planar:
            return plane == 0 ? PlaneShape{w, h} : PlaneShape{(w + 1) / 2, (h + 1) / 2};
        case PixelFormat::Yuyv:
        case PixelFormat::Uyvy:
            return {(w + 1) / 2 * 4, h};  // two pixels share a pair of chroma bytes
        case PixelFormat::Rgb888:
            return {w * 3, h};
        case PixelFormat::Xrgb8888:
            return {w * 4, h};
        case PixelFormat::Rgb565:
        case PixelFormat::Xrgb1555:
            return {w * 2, h};
    }
    return {0, 0};
}

size_t alignedUp(size_t bytes, size_t alignment) {
    return (bytes + alignment - 1) / alignment * alignment;
}

size_t layoutBytes(PixelFormat format, int32_t width, int32_t height, size_t alignment) {
    size_t total = 0;
    for (int plane = 0; plane < planeCount(format); ++plane) {
        const PlaneShape shape = planeShape(format, width, height, plane);
        total += alignedUp(shape.rowBytes, alignment) * shape.rows;
    }
    return total;
}

constexpr PixelFormat EveryFormat[] = {
    PixelFormat::Yuv420Planar, PixelFormat::Yuyv,   PixelFormat::Uyvy,    PixelFormat::Rgb888,
    PixelFormat::Xrgb8888,     PixelFormat::Rgb565, PixelFormat::Xrgb1555};

// Room for the picture in every format and alignment, so that the output
// never moves, and after it a spare row and room for the library's vector
// code, which may write a little past a row's end.
size_t outputBytes(int32_t width, int32_t height) {
    size_t largest = 0;
    for (const PixelFormat format : EveryFormat)
        largest = std::max(largest, layoutBytes(format, width, height, VectorRowAlignment));
    return largest + planeShape(PixelFormat::Xrgb8888, width, 1, 0).rowBytes + OutputSlack;
}

void copyPlane(const uint8_t* from, ptrdiff_t fromPitch, uint8_t* to, ptrdiff_t toPitch,
               PlaneShape shape) {
    for (size_t row = 0; row < shape.rows; ++row, from += fromPitch, to += toPitch)
        std::memcpy(to, from, shape.rowBytes);
}

}  // namespace

struct PictureDecoder::Library {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* received = nullptr;
    AVFrame* latest = nullptr;
    SwsContext* scaler = nullptr;

    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        sws_freeContext(scaler);
        av_frame_free(&latest);
        av_frame_free(&received);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

std::unique_ptr<PictureDecoder> PictureDecoder::create(const Setup& setup) {
    if (!isDecodableSize(setup.width, setup.height)) return nullptr;
    quietLibraryLog();
    const size_t bytes = outputBytes(setup.width, setup.height);
    auto* buffer = static_cast<uint8_t*>(av_malloc(bytes));
    if (!buffer) return nullptr;
    std::unique_ptr<Library> library(new (std::nothrow) Library);
    std::unique_ptr<PictureDecoder> decoder(
        library ? new (std::nothrow) PictureDecoder(setup, buffer, bytes, std::move(library))
                : nullptr);
    if (!decoder) {
        av_free(buffer);
        return nullptr;
    }
    decoder->setOutput(decoder->ownFormat(), false);
    return decoder;
}

PictureDecoder::PictureDecoder(const Setup& setup, uint8_t* buffer, size_t bufferBytes,
                               std::unique_ptr<Library> library)
    : setup_(setup), buffer_(buffer), bufferBytes_(bufferBytes), library_(std::move(library)) {}

PictureDecoder::~PictureDecoder() {
    library_.reset();
    av_free(buffer_);
}

PixelFormat PictureDecoder::ownFormat() const {
    const bool screen =
        setup_.codec == PictureCodec::ScreenVideo || setup_.codec == PictureCodec::ScreenVideo2;
    return screen ? PixelFormat::Xrgb8888 : PixelFormat::Yuv420Planar;
}

const PictureLayout& PictureDecoder::setOutput(PixelFormat format, bool asDib) {
    const size_t alignment = asDib ? DibRowAlignment : VectorRowAlignment;
    const bool bottomUp = asDib && isRgb(format);
    PictureLayout layout{format, setup_.width, setup_.height, {}, {}};
    uint8_t* next = buffer_;
    for (int plane = 0; plane < planeCount(format); ++plane) {
        const PlaneShape shape = planeShape(format, setup_.width, setup_.height, plane);
        const auto pitch = static_cast<ptrdiff_t>(alignedUp(shape.rowBytes, alignment));
        // A bottom-up picture's top row is the last in memory.
        layout.planes[plane] = bottomUp ? next + pitch * ptrdiff_t(shape.rows - 1) : next;
        layout.pitches[plane] = bottomUp ? -pitch : pitch;
        next += pitch * ptrdiff_t(shape.rows);
    }
    output_ = layout;
    if (hasPicture())
        convertLatest();
    else
        fillBlack();
    return output_;
}

void PictureDecoder::fillBlack() {
    const PixelFormat format = output_.format;
    for (int plane = 0; plane < planeCount(format); ++plane) {
        const PlaneShape shape = planeShape(format, output_.width, output_.height, plane);
        uint8_t* row = output_.planes[plane];
        for (size_t y = 0; y < shape.rows; ++y, row += output_.pitches[plane]) {
            if (format == PixelFormat::Yuyv || format == PixelFormat::Uyvy) {
                const uint8_t even = format == PixelFormat::Yuyv ? BlackLuma : BlackChroma;
                const uint8_t odd = format == PixelFormat::Yuyv ? BlackChroma : BlackLuma;
                for (size_t x = 0; x < shape.rowBytes; x += 2) {
                    row[x] = even;
                    row[x + 1] = odd;
                }
            } else {
                const uint8_t value = format != PixelFormat::Yuv420Planar ? 0
                                      : plane == 0                        ? BlackLuma
                                                                          : BlackChroma;
                std::memset(row, value, shape.rowBytes);
            }
        }
    }
}

bool PictureDecoder::openLibrary() {
    if (library_->context) return true;
    const AVCodec* codec = avcodec_find_decoder_by_name(libraryDecoderName(setup_.codec));
    if (!codec) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return false;
    // The same pictures on every build: the 32- and 64-bit builds' default
    // IDCTs for H.263 differ.
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    context->idct_algo = FF_IDCT_SIMPLE;
    context->thread_count = 1;
    // A later key frame may state a larger picture than the first.
    context->max_pixels = int64_t(LargestPictureSide) * LargestPictureSide;
    const bool vp6 = setup_.codec == PictureCodec::Vp6 || setup_.codec == PictureCodec::Vp6Alpha;
    if (vp6) {
        // The library takes VP6's size adjustment as one byte of extra data.
        context->extradata = static_cast<uint8_t*>(av_mallocz(1 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) {
            avcodec_free_context(&context);
            return false;
        }
        context->extradata[0] = setup_.vp6SizeAdjustment;
        context->extradata_size = 1;
    }
    // The editor has no format with alpha: the alpha frame is not decoded.
    if (setup_.codec == PictureCodec::Vp6Alpha) context->skip_alpha = 1;
    if (!library_->packet) library_->packet = av_packet_alloc();
    if (!library_->received) library_->received = av_frame_alloc();
    if (!library_->latest) library_->latest = av_frame_alloc();
    if (!library_->packet || !library_->received || !library_->latest ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return false;
    }
    library_->context = context;
    return true;
}

PictureDecoder::Outcome PictureDecoder::decode(const uint8_t* bytes, uint32_t count, bool keyFrame,
                                               uint32_t colourLength, bool show) {
    if (!bytes || count == 0) return {false, false};
    if (!openLibrary()) return {false, true};
    const uint32_t prefix = setup_.codec == PictureCodec::Vp6Alpha ? AlphaOffsetBytes : 0;
    if (uint64_t(count) + prefix > uint64_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return {false, true};
    // The library reads past the end of a packet; its padding is zeroed.
    if (av_new_packet(library_->packet, int(count + prefix)) < 0) return {false, true};
    if (prefix) {
        const uint32_t offset = std::min(colourLength, LargestAlphaOffset);
        library_->packet->data[0] = uint8_t(offset >> 16);
        library_->packet->data[1] = uint8_t(offset >> 8);
        library_->packet->data[2] = uint8_t(offset);
    }
    std::memcpy(library_->packet->data + prefix, bytes, count);
    if (keyFrame) library_->packet->flags |= AV_PKT_FLAG_KEY;

    LibraryErrorWatch watch(library_->context);
    const int sent = avcodec_send_packet(library_->context, library_->packet);
    av_packet_unref(library_->packet);
    bool picture = false;
    bool concealed = false;
    while (sent >= 0 && avcodec_receive_frame(library_->context, library_->received) >= 0) {
        concealed = concealed || library_->received->decode_error_flags != 0 ||
                    (library_->received->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        av_frame_unref(library_->latest);
        av_frame_move_ref(library_->latest, library_->received);
        picture = true;
    }
    if (picture) {
        latestShown_ = false;
        if (show) convertLatest();
    }
    return {picture, !picture || concealed || watch.errors() != 0};
}

void PictureDecoder::showLatest() {
    if (!latestShown_ && hasPicture()) convertLatest();
}

bool PictureDecoder::hasPicture() const { return library_->latest && library_->latest->data[0]; }

void PictureDecoder::reset() {
    if (library_->context) avcodec_flush_buffers(library_->context);
    if (library_->latest) av_frame_unref(library_->latest);
    latestShown_ = true;
    fillBlack();
}

// Copies or converts the latest picture into the output. A picture the
// library cannot convert leaves the output as it was.
void PictureDecoder::convertLatest() {
    const AVFrame& frame = *library_->latest;
    latestShown_ = true;
    if (frame.width <= 0 || frame.height <= 0) return;
    const auto from = static_cast<AVPixelFormat>(frame.format);
    const AVPixelFormat to = libraryFormat(output_.format);
    if (from == to && frame.width == output_.width && frame.height == output_.height) {
        for (int plane = 0; plane < planeCount(output_.format); ++plane)
            copyPlane(frame.data[plane], frame.linesize[plane], output_.planes[plane],
                      output_.pitches[plane],
                      planeShape(output_.format, output_.width, output_.height, plane));
        return;
    }
    library_->scaler =
        sws_getCachedContext(library_->scaler, frame.width, frame.height, from, output_.width,
                             output_.height, to, ConversionFlags, nullptr, nullptr, nullptr);
    if (!library_->scaler) return;
    // libswscale writes out of bounds through a negative pitch: a bottom-up
    // picture (packed RGB, one plane) is written top-down where its rows lie
    // in memory, and its rows are turned over then.
    const bool bottomUp = output_.pitches[0] < 0;
    uint8_t* const planes[4] = {bottomUp ? buffer_ : output_.planes[0], output_.planes[1],
                                output_.planes[2], nullptr};
    const int pitches[4] = {int(bottomUp ? -output_.pitches[0] : output_.pitches[0]),
                            int(output_.pitches[1]), int(output_.pitches[2]), 0};
    sws_scale(library_->scaler, frame.data, frame.linesize, 0, frame.height, planes, pitches);
    if (bottomUp) turnRowsOver();
}

void PictureDecoder::turnRowsOver() {
    const PlaneShape shape = planeShape(output_.format, output_.width, output_.height, 0);
    const auto pitch = size_t(-output_.pitches[0]);
    uint8_t* spare = buffer_ + bufferBytes_ - shape.rowBytes;
    for (size_t top = 0, bottom = shape.rows - 1; top < bottom; ++top, --bottom) {
        uint8_t* upper = buffer_ + top * pitch;
        uint8_t* lower = buffer_ + bottom * pitch;
        std::memcpy(spare, upper, shape.rowBytes);
        std::memcpy(upper, lower, shape.rowBytes);
        std::memcpy(lower, spare, shape.rowBytes);
    }
}

}  // namespace corvalin::decode
