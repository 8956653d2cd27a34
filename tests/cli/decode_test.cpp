// corvalin decode, frame, sheet and doctor --decode run as programs: first
// through a stand-in module whose decoder paints each frame in a grey of its
// own and writes down every call, so that what corvalin hands the decoder is
// seen; then through the real module on every FLV file the tests hold, with
// ffmpeg as the independent decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/corvalin_program.h"
#include "cli/ffmpeg_tools.h"
#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string Painting = FAKE_MODULE_DECODING;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines of a framemd5 listing that are pictures, not comments.
std::vector<std::string> pictureLines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines(text))
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

// Each picture's size and digest, the last two fields of its line.
std::vector<std::string> pictureDigests(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : pictureLines(text)) {
        size_t comma = line.rfind(',');
        comma = line.rfind(',', comma - 1);
        std::string tail = line.substr(comma + 1);
        tail.erase(0, tail.find_first_not_of(' '));
        out.push_back(tail);
    }
    return out;
}

std::string headerLine(const std::string& text, const std::string& name) {
    for (const std::string& line : lines(text))
        if (line.rfind(name, 0) == 0) return line;
    return "";
}

// The stand-in's file: anything that starts with the signature.
struct PaintedFile {
    TempFolder folder;
    fs::path flv = folder / "painted.flv";
    fs::path calls = folder / "calls.txt";
    PaintedFile() {
        std::ofstream(flv, std::ios::binary) << std::string("FLV\x01\x05\0\0\0\x09", 9);
        setenv("FAKE_DECODER_LOG", calls.c_str(), 1);
    }
    ~PaintedFile() { unsetenv("FAKE_DECODER_LOG"); }
    ProgramRun run(std::vector<std::string> arguments) const {
        std::error_code ignored;
        fs::remove(calls, ignored);
        arguments.insert(arguments.begin() + 1, {"--plugin", Painting});
        return corvalin(arguments);
    }
    // decodeFrame's calls: "sample target bytes preroll null-input unzeroed-padding".
    std::vector<std::string> decoderCalls() const { return lines(readWholeFile(calls)); }
};

// The RGB bytes of a PNG file as ffmpeg reads them.
std::string pngPixels(const fs::path& png) {
    const ProgramRun run = runProgram(
        Ffmpeg, {"-v", "error", "-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

std::string pngSize(const fs::path& png) {
    const ProgramRun run =
        runProgram(Ffprobe, {"-v", "error", "-show_entries", "stream=codec_name,width,height",
                             "-of", "csv=p=0", png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(DecodeThroughADecoder, PrintsOneLinePerPictureAndAnEmptyFrameAsItsDuration) {
    const PaintedFile file;
    const ProgramRun run = file.run({"decode", file.flv.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(headerLine(run.out, "#tb 0:"), "#tb 0: 1/25");
    EXPECT_EQ(headerLine(run.out, "#dimensions 0:"), "#dimensions 0: 16x16");
    // Frame 2 is empty: frame 1's picture stays two frames.
    const std::vector<std::string> pictures = pictureLines(run.out);
    ASSERT_EQ(pictures.size(), 5u) << run.out;
    const char* starts[] = {"0,          0,          0,        1,      384, ",
                            "0,          1,          1,        2,      384, ",
                            "0,          3,          3,        1,      384, ",
                            "0,          4,          4,        1,      384, ",
                            "0,          5,          5,        1,      384, "};
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i].rfind(starts[i], 0), 0u) << pictures[i];
    // Each picture is its own grey: the digests of a 16x16 luma plane of that
    // grey and chroma planes of 128, as md5sum gives them.
    const fs::path plane = file.folder / "plane";
    for (const auto& [line, grey] : {std::pair{0, 16}, {1, 32}, {2, 64}, {3, 80}, {4, 96}}) {
        std::string bytes(256, char(grey));
        bytes += std::string(128, char(128));
        std::ofstream(plane, std::ios::binary) << bytes;
        const ProgramRun sum = runProgram(findOnPath("md5sum"), {plane.string()});
        EXPECT_EQ(pictures[size_t(line)].substr(pictures[size_t(line)].size() - 32),
                  sum.out.substr(0, 32));
    }
    // Every sample in order, none as a preroll frame, the empty one as the
    // editor hands it while saving: a null input of no bytes. The padding
    // after each sample is left as the host leaves it, unzeroed.
    EXPECT_EQ(file.decoderCalls(),
              (std::vector<std::string>{"0 0 10 0 0 1", "1 1 10 0 0 1", "2 2 0 0 1 0",
                                        "3 3 10 0 0 1", "4 4 10 0 0 1", "5 5 10 0 0 1"}));
}

TEST(FrameThroughADecoder, ReachesTheFrameFromItsKeyFrameAsTheHostDoes) {
    REQUIRE_FFMPEG();
    const PaintedFile file;
    const fs::path png = file.folder / "frame.png";
    const struct {
        std::vector<std::string> choice;
        int grey;
        std::vector<std::string> calls;
    } cases[] = {
        // From key frame 3, frame 3 as a preroll frame.
        {{"--number", "4"}, 80, {"3 4 10 1 0 1", "4 4 10 0 0 1"}},
        // An empty frame shows the picture before it, handed over as the
        // preview hands it: a buffer, and a byte count of 0.
        {{"--number", "2"}, 32, {"0 2 10 1 0 1", "1 2 10 1 0 1", "2 2 0 0 0 0"}},
        // 0.2 s at 25 frames per second is frame 5; 0.199 s still frame 4.
        {{"--at", "0.2"}, 96, {"3 5 10 1 0 1", "4 5 10 1 0 1", "5 5 10 0 0 1"}},
        {{"--at", "0.199"}, 80, {"3 4 10 1 0 1", "4 4 10 0 0 1"}},
        {{"--at", "0"}, 16, {"0 0 10 0 0 1"}},
    };
    for (const auto& one : cases) {
        std::vector<std::string> arguments = {"frame", file.flv.string(), "-o", png.string()};
        arguments.insert(arguments.end(), one.choice.begin(), one.choice.end());
        const ProgramRun run = file.run(arguments);
        SCOPED_TRACE(one.choice[0] + " " + one.choice[1]);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(file.decoderCalls(), one.calls);
        // The decoder offers RGB888, not XRGB8888, bottom-up: the colours and
        // rows come out right all the same.
        EXPECT_EQ(pngSize(png), "png,16,16\n");
        EXPECT_EQ(pngPixels(png), std::string(16 * 16 * 3, char(one.grey)));
    }
}

TEST(FrameThroughADecoder, RefusesFramesAndTimesTheVideoDoesNotHave) {
    const PaintedFile file;
    const fs::path png = file.folder / "frame.png";
    const struct {
        std::vector<std::string> choice;
        int status;
        const char* says;
    } cases[] = {
        {{"--number", "6"}, 1, "it has no frame 6: its video has 6 frames, 0:00:00.24"},
        {{"--number", "-1"}, 1, "--number needs a frame number (0, 1, ...), not -1"},
        {{"--number", "1.5"}, 1, "--number needs a frame number (0, 1, ...), not 1.5"},
        {{"--at", "0.24"}, 1, "0.24 s is past the end of its video (6 frames, 0:00:00.24)"},
        {{"--at", "soon"}, 1, "--at needs a time in seconds (0, 1.5, ...), not soon"},
        {{"--at", "1", "--number", "1"}, 2, "frame needs either --at SECONDS or --number N"},
        {{}, 2, "frame needs either --at SECONDS or --number N"},
    };
    for (const auto& one : cases) {
        std::vector<std::string> arguments = {"frame", file.flv.string(), "-o", png.string()};
        arguments.insert(arguments.end(), one.choice.begin(), one.choice.end());
        const ProgramRun run = file.run(arguments);
        EXPECT_EQ(run.status, one.status) << one.says;
        EXPECT_NE(run.err.find(one.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(png)) << one.says;
    }
    const ProgramRun noOutput = file.run({"frame", file.flv.string(), "--number", "1"});
    EXPECT_EQ(noOutput.status, 2);
    EXPECT_NE(noOutput.err.find("frame needs -o OUT.png"), std::string::npos) << noOutput.err;
}

TEST(SheetThroughADecoder, ShowsEveryFrameOfAShortVideoWithItsTime) {
    REQUIRE_FFMPEG();
    const PaintedFile file;
    const fs::path png = file.folder / "sheet.png";
    const ProgramRun run = file.run({"sheet", file.flv.string(), "-o", png.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> said = lines(run.out);
    ASSERT_EQ(said.size(), 7u) << run.out;
    EXPECT_EQ(said[3], "  0:00:00.08  frame 2");
    // Six cells of 16x16 pictures in 4 columns and 2 rows, each cell as wide
    // as the time under it.
    const std::string prefix =
        png.string() + ": 6 pictures of 16x16 in 4 columns and 2 rows, shown at 16x16, ";
    ASSERT_EQ(said[0].rfind(prefix, 0), 0u) << said[0];
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(said[0].c_str() + prefix.size(), "%dx%d pixels", &width, &height), 2);
    EXPECT_EQ(pngSize(png), "png," + std::to_string(width) + "," + std::to_string(height) + "\n");
    const int cellWidth = (width - 8) / 4 - 8;
    const int cellHeight = (height - 8) / 2 - 8;
    EXPECT_EQ(cellHeight, 16 + 24);
    const std::string pixels = pngPixels(png);
    ASSERT_EQ(pixels.size(), size_t(width) * height * 3);
    // The frames' greys; the empty frame 2 shows frame 1's.
    const int greys[] = {16, 32, 32, 64, 80, 96};
    for (int i = 0; i < 6; ++i) {
        const int x = 8 + (i % 4) * (cellWidth + 8) + (cellWidth - 16) / 2;
        const int y = 8 + (i / 4) * (cellHeight + 8);
        for (int row = 0; row < 16; ++row)
            EXPECT_EQ(pixels.substr((size_t(y + row) * width + x) * 3, 48),
                      std::string(48, char(greys[i])))
                << "picture " << i << ", row " << row;
    }
}

TEST(DoctorDecodeThroughADecoder, ReportsWhatTheDecodersMetAndOnlyWhenAsked) {
    const PaintedFile file;
    const ProgramRun plain = file.run({"doctor", file.flv.string(), "--json"});
    EXPECT_EQ(plain.out.find("damaged"), std::string::npos) << plain.out;
    // Without --decode no picture is decoded.
    EXPECT_TRUE(file.decoderCalls().empty());

    const ProgramRun run = file.run({"doctor", file.flv.string(), "--json", "--decode"});
    const json report = json::parse(lines(run.out).at(0));
    json picture, sound;
    for (const json& finding : report["findings"]) {
        if (finding["id"] == "picture-damaged") picture = finding;
        if (finding["id"] == "sound-damaged") sound = finding;
    }
    EXPECT_EQ(picture["level"], "warning");
    EXPECT_EQ(picture["message"],
              "the decoder rejected or concealed 1 picture; the first is frame 4, at 0.16 s");
    EXPECT_EQ(picture["offset"], 140);
    EXPECT_EQ(picture["pictures"], 1);
    EXPECT_EQ(picture["firstFrame"], 4);
    EXPECT_EQ(picture["seconds"], 0.16);
    EXPECT_EQ(sound["message"],
              "the decoder rejected or concealed 2 sound frames; the first is "
              "sample 320, at 0.04 s");
    EXPECT_EQ(sound["offset"], 7000);
    EXPECT_EQ(sound["frames"], 2);
    EXPECT_EQ(sound["firstSample"], 320);
    // Every frame decoded, all but the last as preroll frames.
    const std::vector<std::string> calls = file.decoderCalls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "0 5 10 1 0 1");
    EXPECT_EQ(calls[5], "5 5 10 0 0 1");

    const ProgramRun text = file.run({"doctor", file.flv.string(), "--decode", "--summary"});
    EXPECT_NE(text.out.find("0x0000008c: warning picture-damaged: the decoder rejected or "
                            "concealed 1 picture; the first is frame 4, at 0.16 s\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  warning picture-damaged: 1\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  warning sound-damaged: 1\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("rejected or concealed by the decoders: 1 picture, 2 sound frames\n"),
              std::string::npos)
        << text.out;
}

// --- through the real module ------------------------------------------------

// Every FLV file the tests hold: the bundled sample, the fixtures and the corpus.
std::vector<fs::path> everyFlvFile() {
    std::vector<fs::path> files = {Demo};
    for (const fs::path& folder : {fs::path(CORVALIN_SOURCE_DIR) / "tests", Corpus}) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".flv")
                files.push_back(entry.path());
    }
    std::sort(files.begin() + 1, files.end());
    return files;
}

// ffmpeg's framemd5 of the file's pictures, as 4:2:0 planar, bit-exact, with
// the simple IDCT, every picture it decodes (no frame rate applied). Its
// 4:2:0 of Screen video's RGB is made in slices, one per filter thread,
// and changes with their number: one thread, as the plug-in converts.
std::string ffmpegFramemd5(const fs::path& flv) {
    return runProgram(Ffmpeg, {"-v", "error", "-filter_threads", "1", "-flags", "+bitexact",
                               "-idct", "simple", "-i", flv.string(), "-an", "-fps_mode",
                               "passthrough", "-f", "framemd5", "-pix_fmt", "yuv420p", "-"})
        .out;
}

// The 32-bit Linux build's libswscale has no vector code, and turns RGB into
// 4:2:0 by rules of its own (each 2x2 block's chroma from one pixel): Screen
// video's digests cannot be ffmpeg's there.
constexpr bool LibavHasVectorCode = CORVALIN_LIBAV_VECTOR_CODE != 0;

bool isScreenVideo(const fs::path& flv) {
    return corvalin({"info", flv.string()}).out.find("Codec: Screen video") != std::string::npos;
}

// The frames corvalin index lists for flv, as the H.263 tags of a new file.
Bytes servedFramesAsFlv(const fs::path& flv) {
    const json index = json::parse(corvalin({"index", flv.string(), "--json"}).out);
    const Bytes bytes = fileBytes(flv);
    FlvWriter w;
    w.header();
    uint32_t time = 0;
    for (const json& frame : index["video"]["frames"]) {
        const int64_t position = frame[1].get<int64_t>();
        const size_t size = frame[2].get<size_t>();
        if (size == 0 || position < 0 || size_t(position) + size > bytes.size()) continue;
        const bool key = frame[0].get<std::string>() == "K";
        w.videoTag(time += 40, videoFlags(key ? 1 : 2, 2),
                   Bytes(bytes.begin() + ptrdiff_t(position),
                         bytes.begin() + ptrdiff_t(position + int64_t(size))));
    }
    return w.bytes();
}

// Until the module hands out decoders these tests have nothing to check.
#define REQUIRE_MODULE_DECODER()                                                                \
    REQUIRE_FFMPEG();                                                                           \
    if (corvalin({"decode", Demo.string()}).err.find("offers no decoder") != std::string::npos) \
    GTEST_SKIP() << "the module offers no video decoder (createDecoder answers false)"

TEST(DecodeThroughTheModule, GivesFfmpegsPicturesOnEveryFileTheTestsHold) {
    REQUIRE_MODULE_DECODER();
    int compared = 0;
    for (const fs::path& flv : everyFlvFile()) {
        SCOPED_TRACE(flv.string());
        const ProgramRun run = corvalin({"decode", flv.string()});
        std::vector<std::string> theirs = pictureDigests(ffmpegFramemd5(flv));
        const std::string name = flv.filename().string();
        if (const auto otherwise = ReadOtherwiseByFfmpeg.find(name);
            otherwise != ReadOtherwiseByFfmpeg.end()) {
            SCOPED_TRACE(otherwise->second);
            EXPECT_NE(pictureDigests(run.out).size(), theirs.size())
                << "ffmpeg reads this file as the plug-in does now";
            TempFile rewritten;
            rewritten.write(servedFramesAsFlv(flv));
            theirs = pictureDigests(ffmpegFramemd5(rewritten.path()));
        }
        if (const auto more = MoreForFfmpeg.find(name); more != MoreForFfmpeg.end()) {
            SCOPED_TRACE("ffmpeg decodes the last tag, cut short, which the index leaves out");
            ASSERT_GE(theirs.size(), more->second);
            theirs.resize(theirs.size() - more->second);
        }
        if (run.status != 0) {
            // No video the plug-in serves, or one it cannot decode honestly
            // (a hostile size): then ffmpeg makes no picture of it either.
            EXPECT_EQ(run.status, 1) << run.err;
            const bool noVideo = run.err.find("serves no video") != std::string::npos;
            if (!noVideo) {
                EXPECT_TRUE(theirs.empty()) << run.err;
            }
            continue;
        }
        if (!LibavHasVectorCode && isScreenVideo(flv)) {
            std::printf(
                "not compared: %s, Screen video, whose 4:2:0 this build's libswscale "
                "(no vector code) makes by rules of its own\n",
                name.c_str());
            continue;
        }
        EXPECT_EQ(pictureDigests(run.out), theirs);
        // The corpus's own framemd5, made once with ffmpeg, where it is of
        // 4:2:0 pictures (VP6 with alpha has four planes there).
        const fs::path stored = flv.string() + ".framemd5";
        if (fs::exists(stored)) {
            const std::string listing = readWholeFile(stored);
            const std::string dimensions = headerLine(listing, "#dimensions 0:");
            int width = 0, height = 0;
            std::sscanf(dimensions.c_str(), "#dimensions 0: %dx%d", &width, &height);
            const size_t planar =
                size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2);
            const std::vector<std::string> once = pictureDigests(listing);
            if (!once.empty() && once.front().rfind(std::to_string(planar) + ",", 0) == 0) {
                EXPECT_EQ(pictureDigests(run.out), once) << stored;
                EXPECT_EQ(headerLine(run.out, "#dimensions 0:"), dimensions);
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

// The pictures ffmpeg decodes, counted from 0, of the frames of a file: an
// empty frame shows the picture before it.
std::vector<int> pictureOfFrame(const fs::path& flv) {
    const json index = json::parse(corvalin({"index", flv.string(), "--json"}).out);
    std::vector<int> pictures;
    int last = -1;
    for (const json& frame : index["video"]["frames"]) {
        if (frame[2].get<int>() > 0) ++last;
        pictures.push_back(last);
    }
    return pictures;
}

TEST(FrameThroughTheModule, WritesThePictureAsFfmpegConvertsItToRgb) {
    REQUIRE_MODULE_DECODER();
    const TempFolder folder;
    const fs::path png = folder / "frame.png";
    const struct {
        fs::path flv;
        int frame;
    } cases[] = {
        {Demo, 0},
        {Demo, 50},  // an empty frame: the picture of frame 49
        {Demo, 120},
        {Corpus / "h263-mp3-320x233.flv", 0},
        {Corpus / "vp6-400x300-crop04.flv", 45},
        {Corpus / "vp6a-320x240-alpha.flv", 31},
        {Corpus / "screen-logo.flv", 0},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.flv.string() + " frame " + std::to_string(one.frame));
        if (!fs::exists(one.flv)) continue;
        const ProgramRun run = corvalin(
            {"frame", one.flv.string(), "--number", std::to_string(one.frame), "-o", png.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // frame takes the picture in 32-bit RGB, which is ffmpeg's 32-bit RGB
        // of the same picture (its 24-bit RGB of 4:2:0 is made otherwise, up
        // to 4 apart). Without its vector code libswscale rounds 4:2:0 into
        // RGB by rules of its own (up to 4 apart on these files).
        if (!LibavHasVectorCode && !isScreenVideo(one.flv)) {
            std::printf(
                "not compared: %s frame %d, 4:2:0 into RGB by this build's libswscale "
                "(no vector code)\n",
                one.flv.filename().string().c_str(), one.frame);
            continue;
        }
        const int picture = pictureOfFrame(one.flv).at(size_t(one.frame));
        const ProgramRun theirs =
            runProgram(Ffmpeg, {"-v",
                                "error",
                                "-filter_threads",
                                "1",
                                "-flags",
                                "+bitexact",
                                "-idct",
                                "simple",
                                "-i",
                                one.flv.string(),
                                "-an",
                                "-vf",
                                "select=eq(n\\," + std::to_string(picture) + ")",
                                "-frames:v",
                                "1",
                                "-pix_fmt",
                                "bgra",
                                "-f",
                                "rawvideo",
                                "-"});
        const ProgramRun size =
            runProgram(Ffprobe, {"-v", "error", "-select_streams", "v", "-show_entries",
                                 "stream=width,height", "-of", "csv=p=0", one.flv.string()});
        EXPECT_EQ(pngSize(png), "png," + size.out);
        const std::string ours = pngPixels(png);
        ASSERT_EQ(ours.size() / 3 * 4, theirs.out.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const uint8_t their = uint8_t(theirs.out[i / 3 * 4 + 2 - i % 3]);
            worst = std::max(worst, std::abs(int(uint8_t(ours[i])) - int(their)));
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(SheetThroughTheModule, ShowsThePicturesFrameWrites) {
    REQUIRE_MODULE_DECODER();
    const TempFolder folder;
    const fs::path sheet = folder / "sheet.png";
    const ProgramRun run = corvalin({"sheet", Demo.string(), "-o", sheet.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> said = lines(run.out);
    ASSERT_EQ(said.size(), 17u) << run.out;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(said[0].c_str() + said[0].find("shown at 320x240, ") + 18, "%dx%d pixels",
                          &width, &height),
              2)
        << said[0];
    EXPECT_EQ(pngSize(sheet), "png," + std::to_string(width) + "," + std::to_string(height) + "\n");
    const std::string pixels = pngPixels(sheet);
    const int cellWidth = (width - 8) / 4 - 8;
    const int cellHeight = (height - 8) / 4 - 8;
    const fs::path png = folder / "frame.png";
    for (int i = 0; i < 16; ++i) {
        int frame = -1;
        ASSERT_EQ(std::sscanf(said[size_t(i) + 1].c_str() + said[size_t(i) + 1].find("frame ") + 6,
                              "%d", &frame),
                  1);
        ASSERT_EQ(corvalin({"frame", Demo.string(), "--number", std::to_string(frame), "-o",
                            png.string()})
                      .status,
                  0);
        const std::string picture = pngPixels(png);
        const int x = 8 + (i % 4) * (cellWidth + 8) + (cellWidth - 320) / 2;
        const int y = 8 + (i / 4) * (cellHeight + 8);
        for (int row = 0; row < 240; row += 17)
            ASSERT_EQ(pixels.substr((size_t(y + row) * width + x) * 3, 320 * 3),
                      picture.substr(size_t(row) * 320 * 3, 320 * 3))
                << "picture " << i << " (frame " << frame << "), row " << row;
    }
}

// The FLV file with the payload of its video tag number victim cut to its
// first half, the sizes around it mended: a picture whose end is missing.
Bytes withPictureCut(const Bytes& flv, int victim) {
    Bytes out(flv.begin(), flv.begin() + 13);
    int video = 0;
    for (size_t at = 13; at + 11 <= flv.size();) {
        const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
        if (at + 11 + size + 4 > flv.size()) break;
        size_t kept = size;
        if (flv[at] == 9 && video++ == victim) kept = size / 2;
        Bytes tag(flv.begin() + long(at), flv.begin() + long(at + 11 + kept));
        tag[1] = uint8_t(kept >> 16);
        tag[2] = uint8_t(kept >> 8);
        tag[3] = uint8_t(kept);
        const uint32_t previous = uint32_t(11 + kept);
        tag.insert(tag.end(), {uint8_t(previous >> 24), uint8_t(previous >> 16),
                               uint8_t(previous >> 8), uint8_t(previous)});
        out.insert(out.end(), tag.begin(), tag.end());
        at += 11 + size + 4;
    }
    return out;
}

TEST(DoctorDecodeThroughTheModule, NamesThePictureWhoseEndIsMissing) {
    REQUIRE_MODULE_DECODER();
    const ProgramRun healthy = corvalin({"doctor", Demo.string(), "--decode", "--json"});
    EXPECT_EQ(healthy.out.find("picture-damaged"), std::string::npos) << healthy.out;
    // Video tag 20 is frame 20: the empty frames come later.
    TempFile cut;
    cut.write(withPictureCut(fileBytes(Demo), 20));
    const ProgramRun run = corvalin({"doctor", cut.path().string(), "--decode", "--json"});
    const json report = json::parse(lines(run.out).at(0));
    json damaged;
    for (const json& finding : report["findings"])
        if (finding["id"] == "picture-damaged") damaged = finding;
    ASSERT_FALSE(damaged.is_null()) << run.out;
    EXPECT_GE(damaged["pictures"].get<int>(), 1);
    EXPECT_EQ(damaged["firstFrame"], 20);
    EXPECT_EQ(damaged["seconds"], 0.8);
    const json index = json::parse(corvalin({"index", cut.path().string(), "--json"}).out);
    // The offset is the damaged picture's tag's, as doctor's findings name
    // tags; the index lists where the served bytes begin, after the tag's
    // 11-byte header and its flags byte.
    EXPECT_EQ(damaged["offset"], index["video"]["frames"][20][1].get<int64_t>() - 12);
}

// Speex that ffmpeg's libspeex encodes, one frame a tag, the bits of its
// tag number victim's frame turned into narrowband mode 10, which no decoder
// knows; where that tag lies.
Bytes speexWithAFrameNoDecoderReads(const fs::path& folder, int victim, uint64_t& damagedTag) {
    const fs::path made = folder / "speex.flv";
    const ProgramRun run = runProgram(
        Ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
                 "-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=16000:a=0.3", "-c:v", "flv", "-c:a",
                 "libspeex", "-f", "flv", made.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes flv = fileBytes(made);
    int audio = 0;
    for (size_t at = 13; at + 16 <= flv.size();) {
        const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
        if (flv[at] == 8 && audio++ == victim && size >= 5) {
            const uint8_t mode10[] = {0x50, 0x12, 0x34, 0x56};
            std::copy(std::begin(mode10), std::end(mode10), flv.begin() + long(at + 12));
            damagedTag = at;
        }
        at += 11 + size + 4;
    }
    return flv;
}

// Real damage of both kinds: a picture of the sample cut short and a Speex
// frame that does not decode. doctor --decode names each where its tag is,
// and the summary counts them, in the text and the JSON.
TEST(DoctorDecodeThroughTheModule, NamesTheSoundFrameThatDoesNotDecodeAndCountsBoth) {
    REQUIRE_MODULE_DECODER();
    const TempFolder folder;
    uint64_t damagedTag = 0;
    const fs::path speex = folder / "speex-damaged.flv";
    FlvWriter().raw(speexWithAFrameNoDecoderReads(folder.path(), 40, damagedTag)).writeTo(speex);
    ASSERT_NE(damagedTag, 0u);
    const fs::path cut = folder / "demo-cut.flv";
    FlvWriter().raw(withPictureCut(fileBytes(Demo), 20)).writeTo(cut);

    const ProgramRun run =
        corvalin({"doctor", "--decode", "--json", "--summary", cut.string(), speex.string()});
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out;
    const json report = json::parse(out[1]);
    json sound;
    for (const json& finding : report["findings"])
        if (finding["id"] == "sound-damaged") sound = finding;
    ASSERT_FALSE(sound.is_null()) << out[1];
    EXPECT_EQ(sound["level"], "warning");
    EXPECT_EQ(sound["frames"], 1);
    EXPECT_EQ(sound["offset"], damagedTag);
    // 40 tags of one frame of 320 samples each before it.
    EXPECT_EQ(sound["firstSample"], 40 * 320);
    const json summary = json::parse(out[2])["summary"];
    EXPECT_GE(summary["damaged"]["pictures"].get<int>(), 1);
    EXPECT_EQ(summary["damaged"]["soundFrames"], 1);
    bool namedPicture = false;
    for (const json& count : summary["findings"])
        namedPicture = namedPicture || (count["id"] == "picture-damaged" && count["files"] == 1);
    EXPECT_TRUE(namedPicture) << out[2];

    const ProgramRun text =
        corvalin({"doctor", "--decode", "--summary", cut.string(), speex.string()});
    const int pictures = summary["damaged"]["pictures"].get<int>();
    const std::string counted =
        "rejected or concealed by the decoders: " + std::to_string(pictures) +
        (pictures == 1 ? " picture, " : " pictures, ") + "1 sound frame\n";
    EXPECT_NE(text.out.find(counted), std::string::npos) << text.out;
    // Without --decode nothing is decoded and neither is named.
    const ProgramRun plain = corvalin({"doctor", "--json", cut.string(), speex.string()});
    for (const char* id : {"\"picture-damaged\"", "\"sound-damaged\""})
        EXPECT_EQ(plain.out.find(id), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace corvalin::test
