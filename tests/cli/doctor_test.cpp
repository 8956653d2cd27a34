// corvalin doctor run as a program: one crafted file per finding, the real
// files' summaries of what the editor gets, and flvmeta's check as a second
// opinion on which files are damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string Program = CORVALIN_PROGRAM;
const fs::path Demo = fs::path(CORVALIN_SOURCE_DIR) / "samples" / "demo.flv";
const fs::path Corpus = CORVALIN_CORPUS_DIR;

json doctorJson(const std::string& path, int* status = nullptr) {
    const ProgramRun run = runProgram(Program, {"doctor", path, "--json"});
    if (status) *status = run.status;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out << run.err;
    return json::parse(run.out);
}

// --- the bytes of the crafted files ------------------------------------------

Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes amfName(const std::string& name) {
    return concat({be16(uint16_t(name.size())), Bytes(name.begin(), name.end())});
}
Bytes amfNumber(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Bytes out{0x00};
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}

// An onMetaData script tag's data: the name, then an ECMA array of numbers.
Bytes metadata(const std::vector<std::pair<std::string, double>>& numbers) {
    Bytes out =
        concat({Bytes{0x02}, amfName("onMetaData"), Bytes{0x08, 0, 0, 0, uint8_t(numbers.size())}});
    for (const auto& [name, value] : numbers) out = concat({out, amfName(name), amfNumber(value)});
    return concat({out, Bytes{0x00, 0x00, 0x09}});
}

const Bytes Picture = h263Picture(352, 288, 200);
const Bytes Mp3 = mp3Frame(MpegVersion::Mpeg1, 128, 44100);  // 417 bytes, 1152 samples
const uint8_t H263Key = videoFlags(1, 2);
const uint8_t H263Inter = videoFlags(2, 2);
const uint8_t Mp3Flags = audioFlags(2, 3, true, true);

// What the file says about itself when it tells the truth: ten frames at 25
// fps from 0 ms, one MP3 frame of 26.1 ms beside each.
Bytes honestMetadata() {
    return metadata({{"duration", 0.4}, {"framerate", 25}, {"width", 352}, {"height", 288}});
}

struct Layout {
    uint8_t headerFlags = 5;
    uint32_t dataOffset = 9;
    bool withMetadata = true;
    int frames = 10;
    uint32_t step = 40;
    uint32_t start = 0;
};

// A sound file: onMetaData, then video and MP3 tags in turn.
FlvWriter soundFile(const Layout& layout = {}) {
    FlvWriter w;
    w.header(1, layout.dataOffset, layout.headerFlags);
    if (layout.withMetadata) w.tag(TagTypeScript, 0, honestMetadata());
    for (int i = 0; i < layout.frames; ++i) {
        const uint32_t t = layout.start + uint32_t(i) * layout.step;
        w.videoTag(t, i == 0 ? H263Key : H263Inter, Picture);
        w.audioTag(t, Mp3Flags, Mp3);
    }
    return w;
}

FlvWriter videoAt(const std::vector<uint32_t>& timestamps) {
    FlvWriter w;
    w.header(1, 9, 1);
    w.tag(TagTypeScript, 0, metadata({{"width", 352}, {"height", 288}}));
    for (uint32_t t : timestamps) w.videoTag(t, H263Key, Picture);
    return w;
}

struct Expected {
    const char* id;
    const char* level;
};

// The first finding of that id, or null.
const json* findingOf(const json& out, const char* id) {
    for (const json& f : out["findings"])
        if (f["id"] == id) return &f;
    return nullptr;
}

struct CraftedFile {
    const char* name;
    std::function<Bytes()> make;
    std::vector<Expected> findings;  // each must be there, at this level
    // The numbers that matter for this file, where the ids alone do not tell.
    std::function<void(const json&)> check = {};
};

std::vector<CraftedFile> craftedFiles() {
    return {
        {"a sound file", [] { return soundFile().bytes(); }, {}},
        {"header says video only",
         [] { return soundFile({.headerFlags = 1}).bytes(); },
         {{"header-flags", "warning"}}},
        {"data offset 20, tags where it says",
         [] { return soundFile({.dataOffset = 20}).bytes(); },
         {{"data-offset", "warning"}}},
        {"data offset past the end, tags at 13",
         [] {
             FlvWriter w = soundFile();
             w.bytes()[5] = w.bytes()[6] = w.bytes()[7] = w.bytes()[8] = 0xFF;
             return w.bytes();
         },
         {{"data-offset", "error"}}},
        // The bytes of real tags, read from the wrong place, pass for tags
        // of no known type: the editor still gets neither stream.
        {"data offset 13, tags at 13",
         [] {
             FlvWriter w = soundFile();
             w.bytes()[8] = 13;
             return w.bytes();
         },
         {{"data-offset", "error"}, {"truncated", "error"}}},
        {"cut short in the last video tag",
         [] { return soundFile().dropLast(417 + 12 + 4 + 4 + 100).bytes(); },
         {{"truncated", "error"}}},
        {"a last tag that claims 16 MB after a few frames",
         [] {
             FlvWriter w = soundFile({.withMetadata = false});
             w.raw({TagTypeVideo, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x90, 0, 0, 0, 0, H263Inter});
             return w.raw(Bytes(32, 0x11)).bytes();
         },
         {{"truncated", "error"}},
         [](const json& out) {
             // The size of one broken tag says nothing of the time after it.
             const json* cut = findingOf(out, "truncated");
             ASSERT_NE(cut, nullptr);
             EXPECT_EQ((*cut)["dataBytesInFile"], 33);
             EXPECT_FALSE(cut->contains("secondsLost")) << (*cut)["message"];
         }},
        {"a previous-tag size that lies",
         [] {
             FlvWriter w = soundFile();
             w.bytes()[w.size() - 1] ^= 0x10;
             return w.bytes();
         },
         {{"prev-tag-size", "warning"}}},
        {"a tag of type 15",
         [] {
             FlvWriter w = soundFile();
             w.tag(15, 400, Bytes(20, 1));
             return w.bytes();
         },
         {{"unknown-tag", "warning"}}},
        {"encrypted video tags",
         [] {
             FlvWriter w = soundFile();
             w.tag(0x29, 400, concat({Bytes{H263Inter}, Picture}));
             return w.bytes();
         },
         {{"unknown-tag", "error"}}},
        {"five bytes of a tag header after the last tag",
         [] {
             return soundFile().raw({1, 2, 3, 4, 5}).bytes();
         },
         {{"truncated", "error"}}},
        {"the last previous-tag size cut in half",
         [] { return soundFile().dropLast(2).bytes(); },
         {{"trailing-bytes", "warning"}}},
        {"sound that starts half a second after the video",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             w.tag(TagTypeScript, 0, honestMetadata());
             for (uint32_t t = 0; t < 400; t += 40) w.videoTag(t, H263Key, Picture);
             for (uint32_t t = 500; t < 900; t += 26) w.audioTag(t, Mp3Flags, Mp3);
             return w.bytes();
         },
         {{"start-offset", "warning"}}},
        {"zero padding after the last tag",
         [] { return soundFile().raw(Bytes(300, 0)).bytes(); },
         {{"trailing-bytes", "warning"}}},
        {"video and audio tags without payload",
         [] {
             FlvWriter w = soundFile();
             w.videoTag(400, H263Inter);
             w.tag(TagTypeAudio, 400, {});
             return w.bytes();
         },
         {{"empty-tags", "warning"}}},
        {"H.264 video",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 200; t += 40) w.videoTag(t, videoFlags(1, 7), Bytes(50, 7));
             return w.bytes();
         },
         {{"video-codec-unsupported", "error"}, {"metadata-missing", "info"}}},
        // Frames shown after their timestamps by their composition offset
        // take the file's duration past the highest timestamp.
        {"H.264 frames shown up to 1 s after their timestamps",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             w.tag(TagTypeScript, 0, metadata({{"duration", 3.5}}));
             w.videoTag(0, videoFlags(1, 7), Bytes{0, 0, 0, 0, 1, 0x42});
             const uint16_t offsets[] = {500, 1500, 500, 500, 1000};
             for (uint32_t i = 0; i < 5; ++i)
                 w.videoTag(i * 500, videoFlags(i ? 2 : 1, 7),
                            concat({Bytes{1, 0}, be16(offsets[i]), Bytes(40, 7)}));
             return w.bytes();
         },
         {{"video-codec-unsupported", "error"}},
         [](const json& out) { EXPECT_EQ(findingOf(out, "metadata-mismatch"), nullptr); }},
        {"AAC sound",
         [] {
             FlvWriter aac;
             aac.header(1, 9, 4);
             for (uint32_t t = 0; t < 200; t += 23)
                 aac.audioTag(t, audioFlags(10, 3, true, true), Bytes(30, 1));
             return aac.bytes();
         },
         {{"audio-codec-unsupported", "error"}}},
        {"PCM little-endian sound, which the plug-in does not take for PCM",
         [] {
             FlvWriter w;
             w.header(1, 9, 4);
             for (uint32_t t = 0; t < 200; t += 50)
                 w.audioTag(t, audioFlags(3, 3, true, true), Bytes(400, 1));
             return w.bytes();
         },
         {{"audio-codec-unsupported", "error"}}},
        {"H.263 frames without a picture header",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 200; t += 40) w.videoTag(t, H263Key, Bytes(50, 0));
             return w.bytes();
         },
         {{"picture-size", "warning"}}},
        {"VP6 tags among H.263",
         [] {
             FlvWriter w = soundFile();
             w.videoTag(400, videoFlags(2, 4), Bytes(100, 3));
             return w.bytes();
         },
         {{"codec-change", "error"}}},
        {"a PCM tag among MP3",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(400, audioFlags(0, 3, true, true), Bytes(400, 3));
             return w.bytes();
         },
         {{"codec-change", "error"}, {"mp3-bytes-lost", "error"}}},
        // The plug-in decides on the first codec it knows, so it is the tag
        // before that one that the editor cannot decode.
        {"an H.264 tag before the H.263 ones",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             w.videoTag(0, videoFlags(1, 7), Bytes(50, 7));
             for (uint32_t t = 0; t < 400; t += 40) w.videoTag(t, H263Key, Picture);
             return w.bytes();
         },
         {{"codec-change", "error"}},
         [](const json& out) {
             const json* change = findingOf(out, "codec-change");
             ASSERT_NE(change, nullptr);
             EXPECT_EQ((*change)["count"], 1);
             EXPECT_EQ((*change)["codecId"], 7);
             EXPECT_EQ((*change)["offset"], 13);
         }},
        {"an AAC tag before the MP3 ones",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             w.tag(TagTypeScript, 0, honestMetadata());
             w.audioTag(0, audioFlags(10, 3, true, true), Bytes{0x00, 0x12, 0x10});
             for (uint32_t t = 0; t < 400; t += 40) {
                 w.videoTag(t, t ? H263Inter : H263Key, Picture);
                 w.audioTag(t, Mp3Flags, Mp3);
             }
             return w.bytes();
         },
         {{"codec-change", "error"}},
         [](const json& out) {
             const json* change = findingOf(out, "codec-change");
             ASSERT_NE(change, nullptr);
             EXPECT_EQ((*change)["count"], 1);
             EXPECT_EQ((*change)["soundFormat"], 10);
         }},
        {"video timestamps that go back",
         [] {
             return videoAt({0, 40, 80, 120, 40, 80, 200, 240}).bytes();
         },
         {{"timestamps-decreasing", "warning"}}},
        {"video timestamps that go back below the first",
         [] {
             return videoAt({1000, 1040, 1080, 0, 40, 80, 1200, 1240}).bytes();
         },
         {{"timestamps-decreasing", "warning"}, {"sync-error", "warning"}},
         [](const json& out) {
             // As the plug-in counts, frame 5, stamped 920 ms before the
             // first, is 2^32 - 920 ms after it and shown that much early.
             EXPECT_NEAR(out["editor"]["video"]["largestTimingErrorMs"].get<double>(),
                         -4294966204.6, 0.1);
         }},
        {"a 10 s gap in the sound",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(10400, Mp3Flags, Mp3);
             return w.bytes();
         },
         {{"timestamp-jump", "warning"}}},
        {"a dropped frame the plug-in fills",
         [] {
             return videoAt({0, 40, 80, 160, 200}).bytes();
         },
         {{"empty-frames", "info"}}},
        {"a dropped frame after a tag with no picture",
         [] {
             FlvWriter w = videoAt({0, 40, 80, 120, 160, 200, 240, 280, 320, 360});
             w.videoTag(400, H263Inter);
             w.videoTag(520, H263Inter, Picture);
             w.videoTag(560, H263Inter, Picture);
             return w.bytes();
         },
         {{"empty-tags", "warning"}, {"empty-frames", "info"}},
         [](const json& out) {
             // Frame 10 is the file's own empty tag, at 400 ms; 440 and 480 ms
             // are filled.
             EXPECT_EQ(out["editor"]["video"]["emptyFramesAt"], json::parse("[11, 12]"));
         }},
        {"frames bunched at the start",
         [] {
             return videoAt({0, 0, 0, 0, 0, 200, 240, 280}).bytes();
         },
         {{"sync-error", "warning"}, {"empty-frames", "info"}}},
        {"timestamps past 2^24 ms",
         [] { return soundFile({.withMetadata = false, .start = 0x1000000}).bytes(); },
         {{"extended-timestamp", "info"}, {"metadata-missing", "info"}}},
        {"junk after the frames of an MP3 tag",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(400, Mp3Flags, concat({Mp3, Bytes(100, 0x55)}));
             return w.bytes();
         },
         {{"mp3-bytes-lost", "error"}}},
        {"MP3 frames of 48000 Hz after 44100 Hz",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(400, Mp3Flags, mp3Frame(MpegVersion::Mpeg1, 128, 48000));
             return w.bytes();
         },
         {{"mp3-format-change", "warning"}}},
        {"48000 Hz MP3 whose flags say 44100 Hz",
         [] {
             FlvWriter w;
             w.header(1, 9, 4);
             w.tag(TagTypeScript, 0, metadata({{"duration", 0.24}}));
             for (uint32_t t = 0; t < 240; t += 24)
                 w.audioTag(t, Mp3Flags, mp3Frame(MpegVersion::Mpeg1, 128, 48000));
             return w.bytes();
         },
         {{"mp3-rate-mismatch", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["audio"]["sampleRate"], 48000);
             EXPECT_EQ((*findingOf(out, "mp3-rate-mismatch"))["flagsRate"], 44100);
         }},
        {"an MP3 stream cut every 1000 bytes",
         [] {
             FlvWriter w;
             w.header(1, 9, 4);
             Bytes stream;
             for (int i = 0; i < 12; ++i) stream = concat({stream, Mp3});
             for (size_t at = 0, t = 0; at < stream.size(); at += 1000, t += 60)
                 w.audioTag(uint32_t(t), Mp3Flags,
                            Bytes(stream.begin() + at,
                                  stream.begin() + std::min(at + 1000, stream.size())));
             return w.bytes();
         },
         {{"mp3-frames-across-tags", "info"}, {"metadata-missing", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["audio"]["samples"], 12);
             EXPECT_EQ((*findingOf(out, "mp3-frames-across-tags"))["count"], 5);
             EXPECT_EQ(findingOf(out, "mp3-bytes-lost"), nullptr);
         }},
        {"an ID3v2 tag before the frames, and junk",
         [] {
             FlvWriter w = soundFile();
             const Bytes id3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 41};  // 10 + 41 bytes
             w.audioTag(400, Mp3Flags, concat({id3, Bytes(41, 0), Mp3, Mp3, Bytes(7, 0x55)}));
             return w.bytes();
         },
         {{"id3-tag", "info"}, {"mp3-bytes-lost", "error"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["audio"]["samples"], 12);
             EXPECT_EQ((*findingOf(out, "id3-tag"))["bytes"], 51);
             EXPECT_EQ((*findingOf(out, "mp3-bytes-lost"))["bytes"], 7);
         }},
        {"command frames among the pictures",
         [] {
             FlvWriter w = soundFile();
             w.videoTag(380, videoFlags(5, 2), Bytes{0});
             w.videoTag(400, H263Inter, Picture);
             w.videoTag(420, videoFlags(5, 2), Bytes{1});
             return w.bytes();
         },
         {{"command-frames", "info"}},
         [](const json& out) {
             EXPECT_EQ((*findingOf(out, "command-frames"))["count"], 2);
         }},
        {"no onMetaData",
         [] { return soundFile({.withMetadata = false}).bytes(); },
         {{"metadata-missing", "info"}}},
        {"a single frame, with onMetaData's frame rate",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             w.tag(TagTypeScript, 0,
                   metadata({{"framerate", 12}, {"width", 352}, {"height", 288}}));
             w.videoTag(0, H263Key, Picture);
             return w.bytes();
         },
         {}},
        {"onMetaData that lies about the picture and the duration",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             w.tag(
                 TagTypeScript, 0,
                 metadata({{"duration", 60}, {"width", 640}, {"height", 480}, {"framerate", 30}}));
             for (uint32_t t = 0; t < 400; t += 40) w.videoTag(t, H263Key, Picture);
             return w.bytes();
         },
         {{"metadata-mismatch", "warning"}}},
        {"onMetaData cut inside a string",
         [] {
             FlvWriter w = soundFile({.withMetadata = false});
             w.tag(TagTypeScript, 0,
                   concat({Bytes{0x02}, amfName("onMetaData"), Bytes{0x08, 0, 0, 0, 1},
                           amfName("encoder"), Bytes{0x02, 0x00, 0x40, 'L', 'a'}}));
             return w.bytes();
         },
         {{"metadata-damaged", "warning"}}},
        {"a file cut inside its header",
         [] {
             return Bytes{'F', 'L', 'V', 1, 5};
         },
         {{"truncated", "error"}}},
        {"HEVC in an enhanced FLV header",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 200; t += 40)
                 w.videoTag(t, 0x91, concat({Bytes{'h', 'v', 'c', '1'}, Bytes(40, 9)}));
             return w.bytes();
         },
         {{"video-codec-unsupported", "error"}}},
        {"not an FLV file",
         [] { return Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0}; },
         {{"not-flv", "error"}}},
    };
}

std::string offsetText(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llx", (unsigned long long)offset);
    return text;
}

std::string describe(const json& findings) {
    std::string text;
    for (const json& f : findings)
        text += "  " + f["level"].get<std::string>() + " " + f["id"].get<std::string>() + ": " +
                f["message"].get<std::string>() + "\n";
    return text;
}

TEST(Doctor, EachCraftedFileGivesItsFindingsAndNoOtherError) {
    for (const CraftedFile& c : craftedFiles()) {
        SCOPED_TRACE(c.name);
        TempFile file(c.make());
        int status = -1;
        const json out = doctorJson(file.path().string(), &status);
        const json& findings = out["findings"];
        std::set<std::string> expectedErrors;
        for (const Expected& e : c.findings) {
            bool found = false;
            for (const json& f : findings)
                found = found || (f["id"] == e.id && f["level"] == e.level);
            EXPECT_TRUE(found) << "no " << e.level << " " << e.id << " in\n" << describe(findings);
            if (std::string(e.level) == "error") expectedErrors.insert(e.id);
        }
        for (const json& f : findings) {
            EXPECT_GT(f["message"].get<std::string>().size(), 20u);
            if (f["level"] == "error") {
                EXPECT_TRUE(expectedErrors.count(f["id"])) << "unexpected error:\n"
                                                           << describe(findings);
            }
            if (c.findings.empty()) {
                EXPECT_EQ(f["level"], "info") << describe(findings);
            }
        }
        EXPECT_EQ(status, expectedErrors.empty() ? 0 : 1);
        if (c.check) c.check(out);
    }
}

// The numbers a message quotes come with it in the JSON, and the text form
// has one line per finding after the two summary lines.
TEST(Doctor, CutShortFileSaysWhatIsLostInBothForms) {
    // onMetaData gives the whole file's size and duration; the last 100
    // bytes are cut off, inside the last video tag.
    auto make = [](double fileSize) {
        FlvWriter w = soundFile({.withMetadata = false});
        w.tag(TagTypeScript, 0, metadata({{"duration", 2.0}, {"filesize", fileSize}}));
        w.videoTag(400, H263Inter, Picture);
        return w;
    };
    const size_t whole = make(0).size();
    FlvWriter w = make(double(whole));
    const uint64_t lastTag = whole - (11 + 201 + 4);
    w.dropLast(100);
    TempFile file(w.bytes());

    int status = -1;
    const json out = doctorJson(file.path().string(), &status);
    EXPECT_EQ(status, 1);
    const json* truncated = nullptr;
    for (const json& f : out["findings"])
        if (f["id"] == "truncated") truncated = &f;
    ASSERT_NE(truncated, nullptr) << describe(out["findings"]);
    EXPECT_EQ((*truncated)["level"], "error");
    EXPECT_EQ((*truncated)["offset"], lastTag);
    EXPECT_EQ((*truncated)["dataSize"], 201);
    // 11 header bytes and 105 of the 201 data bytes are left.
    EXPECT_EQ((*truncated)["dataBytesInFile"], 105);
    EXPECT_NE((*truncated)["message"].get<std::string>().find("claims 201 data bytes, but the file "
                                                              "holds only 105 of them"),
              std::string::npos)
        << (*truncated)["message"];
    EXPECT_EQ((*truncated)["bytesLost"], 100);
    // The last whole tags are at 360 ms.
    EXPECT_NEAR((*truncated)["secondsLost"].get<double>(), 2.0 - 0.36, 1e-9);
    EXPECT_EQ(out["editor"]["video"]["frames"], 10);

    const ProgramRun text = runProgram(Program, {"doctor", file.path().string()});
    EXPECT_EQ(text.status, 1);
    std::vector<std::string> lines;
    std::stringstream stream(text.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2 + out["findings"].size());
    EXPECT_EQ(lines[0], "video: " + out["editor"]["video"]["text"].get<std::string>());
    EXPECT_EQ(lines[0], "video: H.263 352x288, 10 frames at 25 fps, largest timing error 0.0 ms");
    EXPECT_EQ(lines[1], "audio: MP3 44100 Hz stereo, 10 frames, 0.26 s");
    bool found = false;
    for (const std::string& line : lines)
        found = found || line.starts_with(offsetText(lastTag) + ": error truncated: ");
    EXPECT_TRUE(found) << text.out;
}

TEST(Doctor, DemoShowsItsInsertedFramesAndExitsZero) {
    const ProgramRun run = runProgram(Program, {"doctor", Demo.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with(
        "video: H.263 320x240, 150 frames at 25 fps (3 empty frames inserted at 50, 51, 100), "
        "largest timing error 0.0 ms\n"
        "audio: MP3 44100 Hz stereo, 231 frames, 6.03 s\n"))
        << run.out;
}

TEST(Doctor, SeveralFilesGetOneBlockOrOneLineEachAndAMissingFileIsAnError) {
    const std::string missing = (fs::temp_directory_path() / "corvalin-no-such-file.flv").string();
    const ProgramRun text = runProgram(Program, {"doctor", Demo.string(), missing});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.out.starts_with("==> " + Demo.string() + " <==\nvideo: H.263")) << text.out;
    EXPECT_NE(text.out.find("\n\n==> " + missing + " <==\nvideo: none — the file cannot be read\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(": error cannot-open: "), std::string::npos) << text.out;

    const ProgramRun lines = runProgram(Program, {"doctor", "--json", Demo.string(), missing});
    EXPECT_EQ(lines.status, 1);
    std::stringstream stream(lines.out);
    std::vector<json> objects;
    for (std::string line; std::getline(stream, line);) objects.push_back(json::parse(line));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["path"], Demo.string());
    EXPECT_EQ(objects[0]["editor"]["video"]["emptyFramesAt"], json::parse("[50, 51, 100]"));
    EXPECT_EQ(objects[1]["findings"][0]["id"], "cannot-open");

    // A folder is walked for its FLV files, and the files after it are still examined.
    TempFolder folder;
    fs::create_directory(folder / "inner");
    fs::copy_file(Demo, folder / "inner" / "copy.flv");
    const ProgramRun withFolder =
        runProgram(Program, {"doctor", "--json", folder.path().string(), Demo.string()});
    EXPECT_EQ(withFolder.status, 0) << withFolder.err;
    std::stringstream folderLines(withFolder.out);
    std::vector<json> folderObjects;
    for (std::string line; std::getline(folderLines, line);)
        folderObjects.push_back(json::parse(line));
    ASSERT_EQ(folderObjects.size(), 2u) << withFolder.out << withFolder.err;
    EXPECT_EQ(folderObjects[0]["path"], (folder / "inner" / "copy.flv").string());
    EXPECT_EQ(folderObjects[1]["path"], Demo.string());

    EXPECT_EQ(runProgram(Program, {"doctor"}).status, 2);
    EXPECT_EQ(runProgram(Program, {"doctor", Demo.string(), "--audio", "x"}).status, 2);
    const ProgramRun help = runProgram(Program, {"help", "doctor"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: corvalin doctor")) << help.out;
}

#define REQUIRE_CORPUS() \
    if (!fs::is_directory(Corpus)) GTEST_SKIP() << "no corpus at " << Corpus.string()

// The report's "Max Synch Error", which shows the plug-in's largest timing
// error with the opposite sign.
double reportedSyncError(const fs::path& file) {
    const ProgramRun run = runProgram(Program, {"info", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string label = "Max Synch Error: ";
    const size_t at = run.out.rfind(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no timing error in the report:\n" << run.out;
        return 0;
    }
    return std::stod(run.out.substr(at + label.size()));
}

// The plug-in takes the time since the first frame modulo 2^32: after a jump
// of 2^31 ms or more, and where a timestamp lies below the first one, doctor
// names the error of the report, at the frame the plug-in's measure puts it.
TEST(Doctor, TimingErrorIsThePluginsOwn) {
    const auto jumpTo = [](uint32_t jump) {
        std::vector<uint32_t> timestamps{0, 40, 80, 120};
        for (uint32_t i = 0; i < 6; ++i) timestamps.push_back(jump + 40 * i);
        return timestamps;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> timestamps;
        int64_t frame;  // where the plug-in's error is largest
        const char* direction;
    };
    const Case cases[] = {
        {"a jump to 2^31 ms", jumpTo(0x80000000u), 4, "earlier"},
        {"a jump to just under 2^31 ms", jumpTo(0x7FFFFFFFu), 4, "earlier"},
        {"a jump to just over 2^31 ms", jumpTo(0x80000001u), 4, "earlier"},
        {"timestamps going back below the first",
         {1000, 1040, 1080, 0, 40, 80, 1200, 1240},
         5,
         "earlier"},
        {"a last timestamp below the first", {5000, 5040, 5080, 100, 140, 180}, 2, "later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(videoAt(c.timestamps).bytes());
        const json out = doctorJson(file.path().string());
        const double error = out["editor"]["video"]["largestTimingErrorMs"];
        EXPECT_NEAR(error, -reportedSyncError(file.path()), 0.05 + 1e-6);
        const json* sync = findingOf(out, "sync-error");
        ASSERT_NE(sync, nullptr) << describe(out["findings"]);
        EXPECT_EQ((*sync)["frame"], c.frame);
        EXPECT_EQ((*sync)["errorMs"], error);
        const std::string message = (*sync)["message"];
        EXPECT_TRUE(message.starts_with("frame " + std::to_string(c.frame) + " is shown "))
            << message;
        EXPECT_NE(message.find(std::string(" ms ") + c.direction + " than"), std::string::npos)
            << message;
    }
}

TEST(Doctor, CorpusTimingErrorsAreTheReports) {
    REQUIRE_CORPUS();
    int served = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(Corpus)) {
        if (entry.path().extension() != ".flv") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const json video = doctorJson(entry.path().string())["editor"]["video"];
        if (!video["served"].get<bool>()) continue;
        ++served;
        EXPECT_NEAR(video["largestTimingErrorMs"].get<double>(), -reportedSyncError(entry.path()),
                    0.05 + 1e-6);
    }
    EXPECT_GT(served, 0);
}

// What the editor gets from each real file, and whether doctor calls it an error.
TEST(Doctor, CorpusFilesGiveTheEditorsSummary) {
    REQUIRE_CORPUS();
    struct Case {
        const char* name;
        const char* video;
        const char* audio;
        int status;
    };
    const Case cases[] = {
        {"h264-hsv.flv",
         "none — the file's video is H.264 (codec 7), which this plug-in does not serve",
         "none — the file has no audio", 1},
        {"aac-stereo.flv", "none — the file has no video",
         "none — the file's sound is AAC (sound format 10), which this plug-in does not serve", 1},
        {"aac-timewarp.flv", "none — the file has no video",
         "none — the file's sound is AAC (sound format 10), which this plug-in does not serve", 1},
        {"g711-alaw.flv", "none — the file has no video",
         "none — the file's sound is G.711 A-law (sound format 7), which this plug-in does not "
         "serve",
         1},
        {"screen-logo.flv",
         "none — the file's video is Screen video (codec 3), which this plug-in does not serve",
         "none — the file has no audio", 1},
        {"h263-352x288-seek.flv",
         "H.263 352x288, 99 frames at 15.001 fps, largest timing error 0.7 ms",
         "none — the file has no audio", 0},
        {"h263-8x8-dummy.flv", "H.263 8x8, 4 frames at 25 fps, largest timing error 0.0 ms",
         "none — the file has no audio", 0},
        {"h263-mp3-320x233.flv", "H.263 320x233, 1 frame at 1 fps, largest timing error 0.0 ms",
         "MP3 44100 Hz mono, 41 frames, 1.07 s", 0},
        {"h263-mp3-square.flv", "H.263 128x96, 11 frames at 5 fps, largest timing error 0.0 ms",
         "MP3 44100 Hz mono, 88 frames, 2.30 s", 0},
        {"vp6-testcard-640x480.flv", "VP6 640x480, 3 frames at 1 fps, largest timing error 0.0 ms",
         "none — the file has no audio", 0},
        {"vp6a-testcard-640x480.flv",
         "VP6 with alpha 640x480, 3 frames at 1 fps, largest timing error 0.0 ms",
         "none — the file has no audio", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        const json out = doctorJson((Corpus / c.name).string(), &status);
        EXPECT_EQ(out["editor"]["video"]["text"], c.video);
        EXPECT_EQ(out["editor"]["audio"]["text"], c.audio);
        EXPECT_EQ(status, c.status) << describe(out["findings"]);
    }
}

// flvmeta's errors for things that lose the editor nothing, which doctor
// names at a lower level (id), or not at all (no id).
struct Milder {
    const char* code;
    const char* id;
};
const Milder MilderThanFlvmeta[] = {
    // Frames whose timestamps go back are served all the same, in file order.
    {"E40021", "timestamps-decreasing"},
    // A data offset other than 9 that still leads to the tags.
    {"E11008", "data-offset"},
    // Previous-tag sizes, which the editor does not read.
    {"E12051", "prev-tag-size"},
    // Tags of other types, which the editor skips like the script tags.
    {"E30013", "unknown-tag"},
    // Zero padding after the last tag, which flvmeta reads as tags of type 0,
    // and a last previous-tag size that the file cuts off.
    {"E30013", "trailing-bytes"},
    {"E12051", "trailing-bytes"},
    {"F30084", "trailing-bytes"},
    {"F12009", "trailing-bytes"},
    // onMetaData that ends inside a value; the editor does not read it.
    {"F20012", "metadata-damaged"},
    // A first timestamp other than 0: the editor counts from the first frame.
    {"E40019", nullptr},
};

// Every file that flvmeta --check calls broken (an error or a fatal message)
// gets an error from doctor too, or the milder finding named above.
TEST(Doctor, ReportsAnErrorWhereverFlvmetaDoes) {
    const std::string flvmeta = findOnPath("flvmeta");
    if (flvmeta.empty()) GTEST_SKIP() << "flvmeta is not installed";
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    std::vector<std::unique_ptr<TempFile>> crafted;
    for (const CraftedFile& c : craftedFiles()) {
        crafted.push_back(std::make_unique<TempFile>(c.make()));
        files.emplace_back(c.name, crafted.back()->path().string());
    }
    files.emplace_back("demo", Demo.string());
    for (const fs::path& folder :
         {fs::path(CORVALIN_SOURCE_DIR) / "tests" / "hostile" / "files", Corpus}) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".flv")
                files.emplace_back(entry.path().filename().string(), entry.path().string());
    }
    int broken = 0;
    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        const ProgramRun check = runProgram(flvmeta, {"--check", "--json", path});
        json report;
        try {
            report = json::parse(check.out);
        } catch (const json::exception&) {
            continue;  // flvmeta gives up on some files without a report
        }
        std::vector<std::string> codes;
        for (const json& message : report["messages"])
            if (message["level"] == "error" || message["level"] == "fatal")
                codes.push_back(message["code"]);
        if (codes.empty()) continue;
        ++broken;
        const json doctor = doctorJson(path);
        bool error = false;
        std::set<std::string> ids;
        for (const json& f : doctor["findings"]) {
            error = error || f["level"] == "error";
            ids.insert(f["id"]);
        }
        if (error) continue;
        // flvmeta reads the first tag at 13 whatever the data offset says, so
        // past a data offset that the editor follows it reads other bytes.
        if (ids.count("data-offset")) continue;
        for (const std::string& code : codes) {
            bool milder = false;
            for (const Milder& m : MilderThanFlvmeta)
                milder = milder || (code == m.code && (!m.id || ids.count(m.id)));
            EXPECT_TRUE(milder) << "flvmeta: " << check.out << "\ndoctor:\n"
                                << describe(doctor["findings"]);
        }
    }
    EXPECT_GT(broken, 3) << "flvmeta found hardly any broken file; is its output read right?";
}

}  // namespace
}  // namespace corvalin::test
