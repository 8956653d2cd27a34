// The host's side of decoding: a file opened through the built module, its
// video source, and the decoder the source hands out, driven as the editor
// drives them (each sample read with the size question first, into a buffer
// whose padding holds garbage), and the pictures of the frame buffer taken
// out in a plain top-down layout, to compare with ffmpeg's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/ffmpeg_tools.h"
#include "plugin_host.h"
#include "support/flv_writer.h"

namespace corvalin::test {

// The bytes of one row of each plane of a pixmap in the host's format, and
// the rows of each plane.
struct PlaneSize {
    size_t rowBytes;
    int32_t rows;
};

inline std::vector<PlaneSize> planeSizes(int32_t format, int32_t width, int32_t height) {
    const auto w = size_t(width);
    switch (format) {
        case pixel_format::Yuv420Planar: {
            const PlaneSize chroma{(w + 1) / 2, (height + 1) / 2};
            return {{w, height}, chroma, chroma};
        }
        case pixel_format::Yuyv:
        case pixel_format::Uyvy:
            return {{(w + 1) / 2 * 4, height}};
        case pixel_format::Rgb888:
            return {{w * 3, height}};
        case pixel_format::Xrgb8888:
            return {{w * 4, height}};
        default:  // RGB565, XRGB1555
            return {{w * 2, height}};
    }
}

// ffmpeg's name for each of the host's formats.
inline const char* ffmpegFormat(int32_t format) {
    switch (format) {
        case pixel_format::Yuv420Planar:
            return "yuv420p";
        case pixel_format::Yuyv:
            return "yuyv422";
        case pixel_format::Uyvy:
            return "uyvy422";
        case pixel_format::Rgb888:
            return "bgr24";
        case pixel_format::Xrgb8888:
            return "bgr0";
        case pixel_format::Rgb565:
            return "rgb565le";
        default:
            return "rgb555le";
    }
}

// A picture's planes one after another, each row of each plane top first,
// without the rows' padding: what ffmpeg writes as rawvideo.
inline Bytes tightPicture(const Pixmap& pixmap) {
    Bytes out;
    const void* planes[3] = {pixmap.data, pixmap.data2, pixmap.data3};
    const ptrdiff_t pitches[3] = {pixmap.pitch, pixmap.pitch2, pixmap.pitch3};
    const std::vector<PlaneSize> sizes = planeSizes(pixmap.format, pixmap.w, pixmap.h);
    for (size_t plane = 0; plane < sizes.size(); ++plane) {
        const auto* row = static_cast<const uint8_t*>(planes[plane]);
        for (int32_t y = 0; y < sizes[plane].rows; ++y, row += pitches[plane])
            out.insert(out.end(), row, row + sizes[plane].rowBytes);
    }
    return out;
}

inline size_t pictureBytes(int32_t format, int32_t width, int32_t height) {
    size_t total = 0;
    for (const PlaneSize& plane : planeSizes(format, width, height))
        total += plane.rowBytes * size_t(plane.rows);
    return total;
}

// Every picture ffmpeg decodes from file's video, one per picture in the
// order decoded, converted to format, with the flags that make its decoding
// that of every build. Its conversion runs in one slice: in slices, its
// 4:2:0 of an RGB picture (Screen video) changes with the number of threads,
// and so with the machine.
inline std::vector<Bytes> ffmpegPictures(const std::filesystem::path& file, int32_t format,
                                         int32_t width, int32_t height) {
    const ProgramRun run = runProgram(
        Ffmpeg, {"-v", "error", "-filter_threads", "1", "-flags", "+bitexact", "-idct", "simple",
                 "-i", file.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt",
                 ffmpegFormat(format), "-f", "rawvideo", "-"});
    EXPECT_EQ(run.signal, 0) << run.err;
    const size_t size = pictureBytes(format, width, height);
    std::vector<Bytes> pictures;
    for (size_t at = 0; size != 0 && at + size <= run.out.size(); at += size)
        pictures.emplace_back(run.out.begin() + ptrdiff_t(at),
                              run.out.begin() + ptrdiff_t(at + size));
    return pictures;
}

// How the host hands a sample of no bytes to the decoder: while saving, a
// null input; in the preview, a buffer of one byte with a count of 0; and
// when the frame it wants is in the buffer already, sample -1.
enum class EmptyForm { Null, OneByte, AlreadyThere };

// One file's video through the module, with its decoder.
class Decoding {
public:
    Decoding(Xifd* driver, const std::filesystem::path& path) {
        if (!driver->createInputFile(0, &file.table)) return;
        file->open(fromUtf8(path.string()).c_str(), nullptr);
        if (!file->getVideoSource(0, &video.table)) return;
        stream = lookUp<Xsts>(video.table);
        StreamDescription info{};
        stream->getStreamInfo(info);
        samples = info.sampleCount;
        void* made = nullptr;
        if (video->createDecoder(&made)) decoder.table = static_cast<Xvde*>(made);
    }

    explicit operator bool() const { return decoder.table != nullptr; }

    // Sample's bytes as the host reads them, with padding after them that
    // holds garbage, as the host leaves it.
    const Bytes& read(int64_t sample) {
        uint32_t size = 0, count = 0;
        EXPECT_TRUE(stream->readSamples(sample, 1, nullptr, 0, &size, &count));
        buffer.assign(size + (decoder ? decoder->decodePadding() : 0) + 1, 0xA5);
        EXPECT_TRUE(stream->readSamples(sample, 1, buffer.data(), size, &size, &count));
        bytes = size;
        return buffer;
    }

    // Reads and decodes sample; a sample of no bytes goes in the given form.
    // Returns whether it had bytes.
    bool decode(int64_t sample, bool preroll = false, EmptyForm empty = EmptyForm::OneByte) {
        read(sample);
        if (bytes == 0) {
            decodeNothing(empty, preroll, sample);
            return false;
        }
        EXPECT_EQ(decoder->decodeFrame(buffer.data(), bytes, preroll, sample, sample),
                  decoder->frameBufferBase());
        return true;
    }

    // A sample of no bytes for target, in the form given.
    void decodeNothing(EmptyForm form, bool preroll, int64_t target) {
        static const uint8_t oneByte = 0x77;
        switch (form) {
            case EmptyForm::Null:
                decoder->decodeFrame(nullptr, 0, preroll, target, target);
                break;
            case EmptyForm::OneByte:
                decoder->decodeFrame(&oneByte, 0, preroll, target, target);
                break;
            case EmptyForm::AlreadyThere:
                decoder->decodeFrame(nullptr, 0, preroll, -1, target);
                break;
        }
    }

    // The frame `target` as the host reaches it by default: from the key
    // frame at or before it, the frames before it decoded as preroll.
    void reach(int64_t target) {
        int64_t key = target;
        while (key > 0 && !video->isKey(key)) --key;
        for (int64_t sample = key; sample <= target; ++sample) decode(sample, sample != target);
    }

    Bytes picture() { return tightPicture(decoder->frameBuffer()); }

    Ref<Xifl> file;
    Ref<Xvds> video;
    Xsts* stream = nullptr;
    Ref<Xvde> decoder;
    int64_t samples = 0;
    Bytes buffer;
    uint32_t bytes = 0;
};

// The first place two pictures differ, for the message.
inline std::string firstDifference(const Bytes& got, const Bytes& expected) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " bytes where ffmpeg has " +
               std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return "byte " + std::to_string(i) + " is " + std::to_string(got[i]) + ", ffmpeg's " +
                   std::to_string(expected[i]);
    return "none";
}

}  // namespace corvalin::test
