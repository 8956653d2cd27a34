// The decoder the video source hands the editor, driven through the built
// module as the editor drives it, its pictures compared with ffmpeg's
// decoding of the same file: every FLV file the tests hold, and files ffmpeg
// encodes here in the codecs it writes (H.263, Screen video and Screen
// video 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decoding.h"
#include "host/windows_formats.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

const fs::path SourceDir{CORVALIN_SOURCE_DIR};

// Files ffmpeg encodes for these tests, in a folder of their own for the
// test program's life. Each has inter frames and key frames among them
// (Screen video: ffmpeg marks every frame a key frame and sends only the
// changed blocks between the full ones), and sizes that are no multiple of 16.
class EncodedFiles {
public:
    static const EncodedFiles& get() {
        static const EncodedFiles files;
        return files;
    }
    ~EncodedFiles() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path h263, screen, screen2;

private:
    EncodedFiles() {
        std::random_device entropy;
        folder_ = fs::temp_directory_path() / ("corvalin-encoded-" + std::to_string(entropy()));
        fs::create_directories(folder_);
        h263 = encode("h263-176x120.flv", "176x120", "flv", 12);
        screen = encode("screen-97x65.flv", "97x65", "flashsv", 4);
        screen2 = encode("screen2-98x66.flv", "98x66", "flashsv2", 5);
    }
    fs::path encode(const char* name, const char* size, const char* codec, int keyEvery) {
        const fs::path path = folder_ / name;
        const ProgramRun run =
            runProgram(Ffmpeg, {"-v", "error", "-f", "lavfi", "-i",
                                std::string("testsrc2=size=") + size + ":rate=10:duration=3",
                                "-c:v", codec, "-g", std::to_string(keyEvery), path.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        return path;
    }
    fs::path folder_;
};

// Every FLV file the tests hold, and those ffmpeg encodes.
std::vector<fs::path> testedFiles() {
    std::vector<fs::path> files{SourceDir / "samples/demo.flv"};
    for (const fs::path& folder : {fs::path(CORVALIN_CORPUS_DIR), SourceDir / "tests/hostile/files",
                                   SourceDir / "fuzz/seeds"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".flv") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const EncodedFiles& encoded = EncodedFiles::get();
    files.insert(files.end(), {encoded.h263, encoded.screen, encoded.screen2});
    return files;
}

const fs::path CorpusFile(const char* name) { return fs::path(CORVALIN_CORPUS_DIR) / name; }

class Decoder : public PluginHostTest {
protected:
    void SetUp() override {
        REQUIRE_FFMPEG();
        PluginHostTest::SetUp();
    }
};

Cdmg* damageOf(Decoding& d) { return lookUp<Cdmg>(d.decoder.table); }

// The samples with bytes that d serves, as the H.263 tags of an FLV file.
Bytes servedAsFlv(Decoding& d) {
    FlvWriter w;
    w.header();
    for (int64_t sample = 0; sample < d.samples; ++sample) {
        const Bytes& bytes = d.read(sample);
        if (d.bytes == 0) continue;
        w.videoTag(uint32_t(sample) * 40, videoFlags(d.video->isKey(sample) ? 1 : 2, 2),
                   Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(d.bytes)));
    }
    return w.bytes();
}

// H.263 frames of made-up bytes, every one of which the library conceals
// (a grey picture rather than black), where ffmpeg's program drops some or
// all: a fuzzer's find whose frames change size and begin with an inter
// frame, and a seed of damaged headers whose pictures are its own bytes.
// They are not compared picture for picture; each is counted as damaged.
const std::set<std::string> ConcealedThroughout{"damaged-headers-id3-closed-by-lost-tag.flv",
                                                "zero-trailers-damaged-headers.flv"};

// Made-up files whose damage is known: the frames counted, and the first.
struct KnownDamage {
    uint64_t count;
    int64_t first;
};
const std::map<std::string, KnownDamage> DamageOfMadeUpFiles{{"screen-zlib-garbage.flv", {2, 1}}};

// Frames of made-up bytes behind a real picture header: the fixtures of the
// hostile files and the fuzzer's seeds.
bool madeUp(const fs::path& file) {
    const fs::path folder = file.parent_path().filename();
    return folder == "files" || folder == "seeds";
}

bool isScreenVideo(Decoding& d) {
    const auto* format = static_cast<const BITMAPINFOHEADER*>(d.stream->getFormat());
    return format->biCompression == format_constants::FourCcFsv1 ||
           format->biCompression == format_constants::FourCcFsv2;
}

// The format a codec's pictures come in, in which the frame buffer holds
// them untouched: 4:2:0 for H.263 and VP6, RGB for Screen video.
int32_t decodedFormat(Decoding& d) {
    return isScreenVideo(d) ? pixel_format::Rgb888 : pixel_format::Yuv420Planar;
}

// The pictures after each sample with bytes, decoded one after another from
// the first, are ffmpeg's, frame for frame (an empty sample repeats a
// picture, and is no picture of its own), in the format the codec decodes
// to. Where the library rejects every frame (the fuzzer's seeds hold VP6 of
// made-up bytes), the picture stays black and each is counted as damaged.
// Real files have no damage.
TEST_F(Decoder, EveryPictureIsFfmpegs) {
    size_t decoded = 0;
    for (const fs::path& path : testedFiles()) {
        SCOPED_TRACE(path.filename().string());
        errors.clear();
        Decoding d(driver.table, path);
        if (!d.video) continue;
        if (!d) {
            // Only a stream of no picture size, or of one larger than 4096
            // on a side, goes without a decoder, and the host hears why.
            VideoDescription info{};
            d.video->getVideoInfo(info);
            EXPECT_TRUE(info.pictureWidth <= 0 || info.pictureHeight <= 0 ||
                        info.pictureWidth > 4096 || info.pictureHeight > 4096);
            EXPECT_EQ(errors.messages().size(), 1u);
            continue;
        }
        errors.clear();
        const int32_t format = decodedFormat(d);
        ASSERT_TRUE(d.decoder->setTargetFormat(format, false));
        const Pixmap& pixmap = d.decoder->frameBuffer();
        const Bytes black = d.picture();
        std::vector<Bytes> got;
        for (int64_t sample = 0; sample < d.samples; ++sample)
            if (d.decode(sample)) got.push_back(d.picture());
        EXPECT_TRUE(errors.messages().empty()) << "decoding reports nothing to the host";
        std::vector<Bytes> expected = ffmpegPictures(path, format, pixmap.w, pixmap.h);
        const auto otherwise = ReadOtherwiseByFfmpeg.find(path.filename().string());
        if (otherwise != ReadOtherwiseByFfmpeg.end()) {
            SCOPED_TRACE(otherwise->second);
            // The table names only files whose pictures ffmpeg takes otherwise.
            EXPECT_NE(expected.size(), got.size());
            const auto* served = static_cast<const BITMAPINFOHEADER*>(d.stream->getFormat());
            ASSERT_EQ(served->biCompression, format_constants::FourCcFlv1);
            const TempFile rewritten(servedAsFlv(d));
            expected = ffmpegPictures(rewritten.path(), format, pixmap.w, pixmap.h);
        }
        Cdmg* damage = damageOf(d);
        ASSERT_NE(damage, nullptr);
        if (ConcealedThroughout.count(path.filename().string())) {
            EXPECT_EQ(damage->damagedCount(), got.size());
            EXPECT_EQ(damage->firstDamagedSample(), 0);
            continue;
        }
        if (expected.empty()) {
            EXPECT_EQ(damage->damagedCount(), got.size());
            for (const Bytes& picture : got) EXPECT_EQ(picture, black);
            continue;
        }
        const auto known = DamageOfMadeUpFiles.find(path.filename().string());
        if (known != DamageOfMadeUpFiles.end()) {
            EXPECT_EQ(damage->damagedCount(), known->second.count);
            EXPECT_EQ(damage->firstDamagedSample(), known->second.first);
        } else if (!madeUp(path)) {
            EXPECT_EQ(damage->damagedCount(), 0u);
            EXPECT_EQ(damage->firstDamagedSample(), -1);
            EXPECT_EQ(damage->firstDamagedOffset(), -1);
        }
        const auto more = MoreForFfmpeg.find(path.filename().string());
        ASSERT_EQ(got.size() + (more == MoreForFfmpeg.end() ? 0 : more->second), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i])
                << "picture " << i << ": " << firstDifference(got[i], expected[i]);
        decoded += got.size();
    }
    EXPECT_GT(decoded, 0u);
}

// Screen video's RGB in 4:2:0 is ffmpeg's conversion too, byte for byte,
// where the library has its vector code; without it (the 32-bit Linux
// build), libswscale takes each 2x2 block's chroma from one of its pixels.
TEST_F(Decoder, ScreenVideoIn420IsFfmpegsToo) {
    if (!CORVALIN_LIBAV_VECTOR_CODE)
        GTEST_SKIP() << "not compared: this build's libswscale has no vector code, and its "
                        "4:2:0 of RGB takes each 2x2 block's chroma from one pixel";
    const EncodedFiles& encoded = EncodedFiles::get();
    size_t compared = 0;
    for (const fs::path& path :
         {CorpusFile("screen-logo.flv"), fs::path(encoded.screen), fs::path(encoded.screen2)}) {
        if (!fs::exists(path)) continue;
        SCOPED_TRACE(path.filename().string());
        Decoding d(driver.table, path);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d.decoder->setTargetFormat(pixel_format::Yuv420Planar, false));
        const Pixmap& pixmap = d.decoder->frameBuffer();
        const std::vector<Bytes> expected =
            ffmpegPictures(path, pixel_format::Yuv420Planar, pixmap.w, pixmap.h);
        size_t picture = 0;
        for (int64_t sample = 0; sample < d.samples; ++sample) {
            if (!d.decode(sample)) continue;
            ASSERT_LT(picture, expected.size());
            ASSERT_EQ(d.picture(), expected[picture]) << "picture " << picture;
            ++picture;
        }
        EXPECT_EQ(picture, expected.size());
        compared += picture;
    }
    EXPECT_GT(compared, 0u);
}

// The host's default decoder model: a frame is reached from the key frame at
// or before it, after whatever the decoder had before (a seek). At 20 frames
// of each file, in a random order, the picture is the one decoding from the
// start gives. A target whose key frame has no bytes (a frame of the
// lead-in) shows what the buffer held, and is not taken.
TEST_F(Decoder, ReachingAFrameFromItsKeyFrameIsDecodingFromTheStart) {
    std::mt19937 random(31);
    for (const fs::path& path : testedFiles()) {
        SCOPED_TRACE(path.filename().string());
        Decoding d(driver.table, path);
        if (!d) continue;
        std::vector<Bytes> inOrder;
        for (int64_t sample = 0; sample < d.samples; ++sample) {
            d.decode(sample);
            inOrder.push_back(d.picture());
        }
        std::vector<int64_t> targets;
        for (int64_t sample = 0; sample < d.samples; ++sample) {
            int64_t key = sample;
            while (key > 0 && !d.video->isKey(key)) --key;
            d.read(key);
            if (d.bytes != 0) targets.push_back(sample);
        }
        std::shuffle(targets.begin(), targets.end(), random);
        targets.resize(std::min<size_t>(targets.size(), 20));
        for (const int64_t target : targets) {
            d.reach(target);
            EXPECT_EQ(d.picture(), inOrder[size_t(target)]) << "frame " << target;
        }
    }
}

// A sample of no bytes, in each of the host's three forms: black before any
// picture, the picture there after one. The frame buffer is valid from the
// first sample on, and again only after one once the host resets it.
TEST_F(Decoder, ASampleOfNoBytesKeepsThePictureAndBlackComesFirst) {
    const EncodedFiles& encoded = EncodedFiles::get();
    struct Case {
        fs::path file;
        int32_t format;
        uint8_t blackPlanes[3];
    } const cases[] = {
        {encoded.h263, pixel_format::Yuv420Planar, {16, 128, 128}},
        {encoded.screen2, pixel_format::Xrgb8888, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (const EmptyForm form :
             {EmptyForm::Null, EmptyForm::OneByte, EmptyForm::AlreadyThere}) {
            SCOPED_TRACE(c.file.filename().string() + ", form " + std::to_string(int(form)));
            Decoding d(driver.table, c.file);
            ASSERT_TRUE(d);
            // The host asks for the decoder's own format first.
            ASSERT_TRUE(d.decoder->setTargetFormat(pixel_format::DecoderChoice, false));
            const Pixmap& pixmap = d.decoder->frameBuffer();
            EXPECT_EQ(pixmap.format, c.format);
            EXPECT_FALSE(d.decoder->isFrameBufferValid());
            Bytes black;
            const std::vector<PlaneSize> planes = planeSizes(pixmap.format, pixmap.w, pixmap.h);
            for (size_t plane = 0; plane < planes.size(); ++plane)
                black.insert(black.end(), planes[plane].rowBytes * size_t(planes[plane].rows),
                             c.blackPlanes[plane]);
            EXPECT_EQ(d.picture(), black) << "black before the first sample";
            d.decodeNothing(form, false, 0);
            EXPECT_TRUE(d.decoder->isFrameBufferValid());
            EXPECT_EQ(d.picture(), black) << "a sample of no bytes before any picture";
            d.decode(0);
            d.decode(1);
            const Bytes second = d.picture();
            EXPECT_NE(second, black);
            // In the middle: the picture stays, preroll or not.
            for (const bool preroll : {false, true}) {
                d.decodeNothing(form, preroll, 2);
                EXPECT_EQ(d.picture(), second);
            }
            // A frame decoded only to reach another is not shown until a
            // sample of no bytes asks for the buffer.
            d.decode(2, true);
            EXPECT_EQ(d.picture(), second);
            d.decoder->decodeFrame(nullptr, 0, false, -1, 2);
            Decoding fresh(driver.table, c.file);
            ASSERT_TRUE(fresh);
            for (int64_t sample = 0; sample <= 2; ++sample) fresh.decode(sample);
            EXPECT_EQ(d.picture(), fresh.picture());

            d.decoder->reset();
            EXPECT_FALSE(d.decoder->isFrameBufferValid());
            EXPECT_EQ(d.picture(), black) << "the host dropped its frame buffer";
        }
    }
}

// The two live recordings begin with frames of no bytes: empty key frames in
// front of a late picture, and the empty frames the timing analysis puts
// into gaps (demo.flv). Each shows the picture before it, black at first.
TEST_F(Decoder, TheLeadInIsBlackAndAnEmptyFrameRepeatsThePictureBefore) {
    struct Case {
        fs::path file;
        std::vector<int64_t> emptyFrames;
    } const cases[] = {
        {SourceDir / "samples/demo.flv", {50, 51, 100}},
        {CorpusFile("rtmpdump-join-mid.flv"), {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.file)) continue;
        SCOPED_TRACE(c.file.filename().string());
        Decoding d(driver.table, c.file);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d.decoder->setTargetFormat(pixel_format::Yuv420Planar, false));
        const Bytes black = d.picture();
        Bytes before = black;
        for (int64_t sample = 0; sample < d.samples; ++sample) {
            const bool hadBytes = d.decode(sample, false, EmptyForm::Null);
            const bool listed = std::count(c.emptyFrames.begin(), c.emptyFrames.end(), sample);
            EXPECT_EQ(hadBytes, !listed) << "sample " << sample;
            if (!hadBytes) {
                EXPECT_EQ(d.picture(), before) << "sample " << sample;
            }
            before = d.picture();
        }
    }
}

// The host's pixel formats and how each compares with ffmpeg's conversion
// of the same picture: each component within 2 of ffmpeg's (a 32-bit build
// converts without the library's vector code). The X byte of XRGB8888 and
// the top bit of XRGB1555 are not compared.
std::vector<int> components(int32_t format, const Bytes& bytes) {
    std::vector<int> out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        if (format == pixel_format::Rgb565 || format == pixel_format::Xrgb1555) {
            const unsigned word = bytes[i] | unsigned(bytes[i + 1]) << 8;
            const bool six = format == pixel_format::Rgb565;
            out.insert(out.end(), {int(word >> (six ? 11 : 10) & 31),
                                   int(word >> 5 & (six ? 63 : 31)), int(word & 31)});
            i += 2;
        } else if (format == pixel_format::Xrgb8888) {
            out.insert(out.end(), {bytes[i], bytes[i + 1], bytes[i + 2]});
            i += 4;
        } else {
            out.push_back(bytes[i++]);
        }
    }
    return out;
}

int largestDifference(int32_t format, const Bytes& got, const Bytes& expected) {
    const std::vector<int> a = components(format, got);
    const std::vector<int> b = components(format, expected);
    if (a.size() != b.size()) return 1000;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// Without its vector code (the 32-bit Linux build, which the editor never
// loads), libswscale converts 4:2:0 to 24- and 32-bit RGB rounding otherwise
// (3 apart) and RGB to 4:2:0 taking each 2x2 block's chroma from one pixel.
bool convertedByOtherRules(bool rgbPicture, int32_t format) {
    if (CORVALIN_LIBAV_VECTOR_CODE) return false;
    return rgbPicture ? format == pixel_format::Yuv420Planar
                      : format == pixel_format::Rgb888 || format == pixel_format::Xrgb8888;
}

constexpr int32_t OfferedFormats[] = {
    pixel_format::Yuv420Planar, pixel_format::Yuyv,   pixel_format::Uyvy,    pixel_format::Rgb888,
    pixel_format::Xrgb8888,     pixel_format::Rgb565, pixel_format::Xrgb1555};

TEST_F(Decoder, EveryFormatOfferedIsFfmpegsConversionInBothLayouts) {
    const EncodedFiles& encoded = EncodedFiles::get();
    std::set<std::string> notCompared;
    // A YUV picture and an RGB one, each an inter frame.
    const struct {
        fs::path file;
        int64_t frame;
    } pictures[] = {{encoded.h263, 14}, {encoded.screen2, 7}};
    for (const auto& [file, frame] : pictures) {
        Decoding d(driver.table, file);
        ASSERT_TRUE(d);
        const Pixmap* record = &d.decoder->frameBuffer();
        const void* base = d.decoder->frameBufferBase();
        for (const int32_t format : OfferedFormats) {
            const Pixmap& pixmap = d.decoder->frameBuffer();
            const std::vector<Bytes> expected = ffmpegPictures(file, format, pixmap.w, pixmap.h);
            ASSERT_GT(expected.size(), size_t(frame));
            for (const bool dib : {false, true}) {
                SCOPED_TRACE(file.filename().string() + ", format " + std::to_string(format) +
                             (dib ? ", bitmap layout" : ""));
                ASSERT_TRUE(d.decoder->setTargetFormat(format, dib));
                EXPECT_EQ(&d.decoder->frameBuffer(), record) << "the host keeps the record";
                EXPECT_EQ(d.decoder->frameBufferBase(), base) << "the buffer does not move";
                EXPECT_EQ(pixmap.format, format);
                const std::vector<PlaneSize> planes = planeSizes(format, pixmap.w, pixmap.h);
                const bool rgb = planes.size() == 1 && format != pixel_format::Yuyv &&
                                 format != pixel_format::Uyvy;
                if (dib) {
                    // A bitmap: rows 4-byte aligned, RGB bottom-up, its first
                    // row in memory the picture's last.
                    const auto rowBytes = ptrdiff_t((planes[0].rowBytes + 3) / 4 * 4);
                    EXPECT_EQ(pixmap.pitch, rgb ? -rowBytes : rowBytes);
                    if (rgb) {
                        EXPECT_EQ(static_cast<const uint8_t*>(pixmap.data),
                                  static_cast<const uint8_t*>(base) + rowBytes * (pixmap.h - 1));
                    }
                } else {
                    EXPECT_GE(pixmap.pitch, ptrdiff_t(planes[0].rowBytes));
                    EXPECT_EQ(pixmap.data, base);
                }
                // Reached anew in this format, and converted by setTargetFormat
                // from the picture there, which the host asked for last.
                d.reach(frame);
                const Bytes reached = d.picture();
                d.reach(frame + 1);
                ASSERT_TRUE(d.decoder->setTargetFormat(format, !dib));
                ASSERT_TRUE(d.decoder->setTargetFormat(format, dib));
                if (convertedByOtherRules(isScreenVideo(d), format)) {
                    notCompared.insert(file.filename().string() + " in format " +
                                       std::to_string(format));
                    continue;
                }
                EXPECT_LE(largestDifference(format, reached, expected[size_t(frame)]), 2);
                EXPECT_LE(largestDifference(format, d.picture(), expected[size_t(frame + 1)]), 2);
            }
        }
        // The codec's own format, and formats the decoder does not offer,
        // which leave the buffer as it is.
        ASSERT_TRUE(d.decoder->setTargetFormat(pixel_format::DecoderChoice, true));
        const int32_t own =
            file == encoded.h263 ? pixel_format::Yuv420Planar : pixel_format::Xrgb8888;
        EXPECT_EQ(d.decoder->frameBuffer().format, own);
        const Pixmap before = d.decoder->frameBuffer();
        for (const int32_t format : {1, 2, 3, 4, 9, 12, 13, 14, 16, 17, 18, 19, 20, -1, 1000}) {
            EXPECT_FALSE(d.decoder->setTargetFormat(format, false)) << format;
            EXPECT_EQ(std::memcmp(&d.decoder->frameBuffer(), &before, sizeof before), 0) << format;
        }
    }
    if (!notCompared.empty()) {
        std::string which;
        for (const std::string& name : notCompared) which += (which.empty() ? "" : ", ") + name;
        GTEST_SKIP() << "not compared with ffmpeg's conversion: " << which
                     << " (this build's libswscale has no vector code and converts them by "
                        "other rules)";
    }
}

// Sizes an H.263 picture header can state: no decoder for one the decoder
// cannot hold, and a message that says why; the compressed frames are still
// served, and no allocation follows the size.
TEST_F(Decoder, APictureSizeTheDecoderCannotHoldGetsNoDecoderButTheStream) {
    struct Case {
        int width, height;
        const char* message;  // empty: a decoder
    } const cases[] = {
        {65535, 65535,
         "The plug-in cannot decode the video: its pictures are 65535x65535, larger than "
         "4096x4096."},
        {4097, 16,
         "The plug-in cannot decode the video: its pictures are 4097x16, larger than 4096x4096."},
        {16, 4097,
         "The plug-in cannot decode the video: its pictures are 16x4097, larger than 4096x4096."},
        {0, 0, "The plug-in cannot decode the video: none of its frames states a picture size."},
        {4096, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FlvWriter w;
        w.header();
        const Bytes frame = h263Picture(c.width, c.height, 40);
        w.videoTag(0, videoFlags(1, 2), frame);
        w.videoTag(40, videoFlags(2, 2), frame);
        TempFile file(w.bytes());
        errors.clear();
        Decoding d(driver.table, file.path());
        ASSERT_TRUE(d.video) << "the stream is served";
        if (*c.message) {
            EXPECT_FALSE(d);
            EXPECT_EQ(errors.messages(), std::vector<std::string>{c.message});
            d.read(1);
            EXPECT_EQ(Bytes(d.buffer.begin(), d.buffer.begin() + d.bytes), frame);
        } else {
            ASSERT_TRUE(d);
            EXPECT_TRUE(errors.messages().empty());
            EXPECT_EQ(d.decoder->frameBuffer().w, c.width);
        }
    }
}

// The samples of a file as the module serves them, written again as a file
// of the same codec, with each sample's body changed by damage.
struct Rewritten {
    Bytes bytes;
    std::vector<uint64_t> tagOffsets;
};

Rewritten rewrite(Decoding& d, uint8_t codecId,
                  const std::function<void(int64_t, Bytes&)>& damage) {
    FlvWriter w;
    w.header(1, 9, 1);
    Rewritten out;
    for (int64_t sample = 0; sample < d.samples; ++sample) {
        d.read(sample);
        Bytes body(d.buffer.begin(), d.buffer.begin() + d.bytes);
        damage(sample, body);
        const uint8_t flags = videoFlags(d.video->isKey(sample) ? 1 : 2, codecId);
        if (codecId == 4) body.insert(body.begin(), 0);  // VP6's size-adjustment byte
        out.tagOffsets.push_back(w.videoTag(uint32_t(sample) * 100, flags, body));
    }
    out.bytes = w.bytes();
    return out;
}

// A damaged frame never stops the editor and never reaches it as an error:
// the decoder conceals it or keeps the picture before, counts it, and the
// next key frame decodes clean. Cut frames, garbage in H.263 and VP6, and
// zlib garbage in a block of Screen video.
TEST_F(Decoder, ADamagedFrameIsConcealedAndTheNextKeyFrameDecodesClean) {
    const EncodedFiles& encoded = EncodedFiles::get();
    struct Case {
        const char* what;
        fs::path file;
        uint8_t codecId;
        int64_t damaged;  // the sample damaged
        int64_t nextKey;  // the key frame after it
        std::function<void(Bytes&)> damage;
        // VP6 takes garbage for coefficients without a word, and only the
        // frames after it may show the library that something is wrong.
        bool seenWhereItIs = true;
    } const cases[] = {
        {"H.263 cut short", encoded.h263, 2, 3, 12, [](Bytes& b) { b.resize(b.size() / 3); }},
        {"H.263 garbage", encoded.h263, 2, 5, 12,
         [](Bytes& b) {
             for (size_t i = 4; i < b.size(); i += 3) b[i] ^= 0xA7;
         }},
        {"Screen video zlib garbage", encoded.screen, 3, 2, 4,
         [](Bytes& b) {
             for (size_t i = 8; i < std::min<size_t>(b.size(), 40); ++i) b[i] = uint8_t(i * 37);
         }},
        {"Screen video cut short", encoded.screen, 3, 5, 8,
         [](Bytes& b) { b.resize(b.size() / 2); }},
        {"VP6 cut short", CorpusFile("vp6-320x240-k30.flv"), 4, 40, 60,
         [](Bytes& b) { b.resize(b.size() / 2); }},
        {"VP6 garbage", CorpusFile("vp6-320x240-k30.flv"), 4, 70, 90,
         [](Bytes& b) {
             for (size_t i = 3; i < b.size(); i += 2) b[i] = uint8_t(i);
         },
         false},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.file)) continue;
        SCOPED_TRACE(c.what);
        Decoding source(driver.table, c.file);
        ASSERT_TRUE(source);
        ASSERT_TRUE(source.video->isKey(c.nextKey));
        const Rewritten clean = rewrite(source, c.codecId, [](int64_t, Bytes&) {});
        const Rewritten damaged = rewrite(source, c.codecId, [&](int64_t sample, Bytes& body) {
            if (sample == c.damaged) c.damage(body);
        });
        TempFile cleanFile(clean.bytes), damagedFile(damaged.bytes);
        Decoding good(driver.table, cleanFile.path());
        errors.clear();
        Decoding bad(driver.table, damagedFile.path());
        ASSERT_TRUE(good && bad);
        for (int64_t sample = 0; sample < bad.samples; ++sample) {
            good.decode(sample);
            bad.decode(sample);
            if (sample < c.damaged || sample >= c.nextKey) {
                ASSERT_EQ(bad.picture(), good.picture()) << "sample " << sample;
            }
        }
        EXPECT_TRUE(errors.messages().empty());
        Cdmg* damage = damageOf(bad);
        EXPECT_GE(damage->damagedCount(), 1u);
        const int64_t first = damage->firstDamagedSample();
        if (c.seenWhereItIs) {
            EXPECT_EQ(first, c.damaged);
        }
        ASSERT_GE(first, c.damaged);
        ASSERT_LT(first, c.nextKey);
        EXPECT_EQ(damage->firstDamagedOffset(), int64_t(damaged.tagOffsets[size_t(first)]));
        EXPECT_EQ(damageOf(good)->damagedCount(), 0u);
    }
}

// A server that appends a second recording at another size: the stream
// keeps the first size, and the pictures of the second come scaled to it as
// ffmpeg scales them (within a rounding, on the average, where libswscale
// has no vector code).
TEST_F(Decoder, AKeyFrameOfAnotherSizeIsScaledToTheStreams) {
    const EncodedFiles& encoded = EncodedFiles::get();
    Decoding first(driver.table, encoded.h263);
    ASSERT_TRUE(first);
    TempFile second;
    const ProgramRun encode =
        runProgram(Ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=352x288:rate=10:duration=1", "-c:v", "flv", "-g", "5",
                            "-f", "flv", second.path().string()});
    ASSERT_EQ(encode.status, 0) << encode.err;
    Decoding later(driver.table, second.path());
    ASSERT_TRUE(later);
    FlvWriter w;
    w.header(1, 9, 1);
    uint32_t time = 0;
    for (Decoding* part : {&first, &later})
        for (int64_t sample = 0; sample < part->samples; ++sample, time += 100) {
            part->read(sample);
            w.videoTag(time, videoFlags(part->video->isKey(sample) ? 1 : 2, 2),
                       Bytes(part->buffer.begin(), part->buffer.begin() + part->bytes));
        }
    TempFile joined(w.bytes());
    Decoding d(driver.table, joined.path());
    ASSERT_TRUE(d);
    ASSERT_TRUE(d.decoder->setTargetFormat(pixel_format::Yuv420Planar, false));
    EXPECT_EQ(d.decoder->frameBuffer().w, 176);
    const TempFile scaled;
    const ProgramRun scale =
        runProgram(Ffmpeg, {"-v", "error", "-y", "-flags", "+bitexact", "-idct", "simple", "-i",
                            second.path().string(), "-vf", "scale=176:120", "-pix_fmt", "yuv420p",
                            "-f", "rawvideo", scaled.path().string()});
    ASSERT_EQ(scale.status, 0) << scale.err;
    const Bytes expected = fileBytes(scaled.path());
    const size_t size = pictureBytes(pixel_format::Yuv420Planar, 176, 120);
    for (int64_t sample = 0; sample < d.samples; ++sample) {
        d.decode(sample);
        if (sample < first.samples) continue;
        const Bytes got = d.picture();
        const size_t at = size_t(sample - first.samples) * size;
        ASSERT_LE(at + size, expected.size());
        uint64_t difference = 0;
        for (size_t i = 0; i < size; ++i)
            difference += uint64_t(std::abs(got[i] - expected[at + i]));
        EXPECT_LE(double(difference) / double(size), CORVALIN_LIBAV_VECTOR_CODE ? 0.0 : 0.25)
            << "sample " << sample;
    }
    EXPECT_EQ(damageOf(d)->damagedCount(), 0u);
}

// The editor reads samples on one thread and decodes them on another, at the
// same time, and may read the next file's samples meanwhile: the pictures
// are those of one thread doing both.
TEST_F(Decoder, DecodingOnAnotherThreadWhileSamplesAreRead) {
    const EncodedFiles& encoded = EncodedFiles::get();
    for (const fs::path& file : {encoded.h263, encoded.screen2}) {
        SCOPED_TRACE(file.filename().string());
        Decoding alone(driver.table, file);
        ASSERT_TRUE(alone);
        std::vector<Bytes> expected;
        for (int64_t sample = 0; sample < alone.samples; ++sample) {
            alone.decode(sample);
            expected.push_back(alone.picture());
        }
        Decoding d(driver.table, file);
        ASSERT_TRUE(d);
        const uint32_t padding = d.decoder->decodePadding();
        std::mutex lock;
        std::condition_variable ready;
        std::deque<Bytes> queue;
        bool finished = false;
        std::vector<Bytes> got;
        std::thread decoding([&] {
            for (int64_t sample = 0;; ++sample) {
                Bytes bytes;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    ready.wait(hold, [&] { return !queue.empty() || finished; });
                    if (queue.empty()) return;
                    bytes = std::move(queue.front());
                    queue.pop_front();
                }
                d.decoder->decodeFrame(bytes.data(), uint32_t(bytes.size()) - padding, false,
                                       sample, sample);
                got.push_back(d.picture());
            }
        });
        for (int64_t sample = 0; sample < d.samples; ++sample) {
            uint32_t size = 0, count = 0;
            d.stream->readSamples(sample, 1, nullptr, 0, &size, &count);
            Bytes sampleBytes(size + padding, 0xA5);
            d.stream->readSamples(sample, 1, sampleBytes.data(), size, &size, &count);
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(std::move(sampleBytes));
            ready.notify_one();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            finished = true;
            ready.notify_one();
        }
        decoding.join();
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace corvalin::test
