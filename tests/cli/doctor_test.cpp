// corvalin doctor run as a program: one crafted file per finding, the real
// files' summaries of what the editor gets, and flvmeta's check as a second
// opinion on which files are damaged.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/corvalin_program.h"
#include "cli/run_program.h"
#include "inspect/finding_ids.h"
#include "support/flv_writer.h"
#include "support/recording.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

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

// An onMetaData script tag's data: the name, then an ECMA array of numbers,
// or the AMF0 object that streaming servers send instead.
Bytes metadata(const std::vector<std::pair<std::string, double>>& numbers, bool object = false) {
    Bytes out = concat({Bytes{0x02}, amfName("onMetaData"),
                        object ? Bytes{0x03} : Bytes{0x08, 0, 0, 0, uint8_t(numbers.size())}});
    for (const auto& [name, value] : numbers) out = concat({out, amfName(name), amfNumber(value)});
    return concat({out, Bytes{0x00, 0x00, 0x09}});
}

const Bytes Picture = h263Picture(352, 288, 200);
const Bytes Mp3 = mp3Frame(MpegVersion::Mpeg1, 128, 44100);  // 417 bytes, 1152 samples
const uint8_t H263Key = videoFlags(1, 2);
const uint8_t H263Inter = videoFlags(2, 2);
const uint8_t Vp6Key = videoFlags(1, 4);
const uint8_t Vp6AlphaKey = videoFlags(1, 5);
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

Bytes repeated(const Bytes& bytes, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The file offset of the payload of tag `index` of mp3File, all of whose
// payloads before it hold `size` bytes: the 13 bytes of the header and the
// first previous-tag size, and per tag 11 header bytes, the flags byte, the
// payload and 4 bytes of previous-tag size.
constexpr uint64_t mp3FilePayload(uint64_t index, uint64_t size) {
    return 13 + index * (11 + 1 + size + 4) + 11 + 1;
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

// VP6 coded 400x304 whose size-adjustment byte asks for 400x300, after an
// onMetaData that states the picture as width x height.
Bytes vp6CutTo400x300(double width, double height) {
    FlvWriter w;
    w.header(1, 9, 1);
    w.tag(TagTypeScript, 0, metadata({{"width", width}, {"height", height}}));
    for (uint32_t t = 0; t < 400; t += 40)
        w.videoTag(t, Vp6Key, concat({Bytes{0x04}, vp6KeyFrame(400, 304)}));
    return w.bytes();
}

std::vector<CraftedFile> craftedFiles() {
    return {
        {"a sound file", [] { return soundFile().bytes(); }, {{"sound-gap", "info"}}},
        {"header says video only",
         [] { return soundFile({.headerFlags = 1}).bytes(); },
         {{"header-flags", "warning"}, {"sound-gap", "info"}}},
        {"data offset 20, tags where it says",
         [] { return soundFile({.dataOffset = 20}).bytes(); },
         {{"data-offset", "warning"}, {"sound-gap", "info"}}},
        {"data offset past the end, tags at 13",
         [] {
             FlvWriter w = soundFile();
             w.bytes()[5] = w.bytes()[6] = w.bytes()[7] = w.bytes()[8] = 0xFF;
             return w.bytes();
         },
         {{"data-offset", "error"}, {"header-flags", "warning"}}},
        // The bytes of real tags, read from the wrong place, pass for a
        // damaged header: the tags are found again after the first one.
        {"data offset 13, tags at 13",
         [] {
             FlvWriter w = soundFile();
             w.bytes()[8] = 13;
             return w.bytes();
         },
         {{"data-offset", "warning"},
          {"metadata-missing", "info"},
          {"prev-tag-size", "warning"},
          {"sound-gap", "info"},
          {"tags-found-again", "error"}}},
        {"cut short in the last video tag",
         [] { return soundFile().dropLast(417 + 12 + 4 + 4 + 100).bytes(); },
         {{"sound-gap", "info"}, {"truncated", "error"}}},
        {"a last tag that claims 16 MB after a few frames",
         [] {
             FlvWriter w = soundFile({.withMetadata = false});
             w.raw({TagTypeVideo, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x90, 0, 0, 0, 0, H263Inter});
             return w.raw(Bytes(32, 0x11)).bytes();
         },
         {{"metadata-missing", "info"}, {"sound-gap", "info"}, {"truncated", "error"}},
         [](const json& out) {
             // The size of one broken tag says nothing of the time after it,
             // nor, at more than 16 times every tag before it, of the bytes.
             const json* cut = findingOf(out, "truncated");
             ASSERT_NE(cut, nullptr);
             EXPECT_EQ((*cut)["dataBytesInFile"], 33);
             EXPECT_FALSE(cut->contains("secondsLost")) << (*cut)["message"];
             EXPECT_FALSE(cut->contains("bytesLost")) << (*cut)["message"];
             EXPECT_NE((*cut)["message"].get<std::string>().find("or this tag's size is damaged"),
                       std::string::npos);
         }},
        {"a previous-tag size that lies",
         [] {
             FlvWriter w = soundFile();
             w.bytes()[w.size() - 1] ^= 0x10;
             return w.bytes();
         },
         {{"prev-tag-size", "warning"}, {"sound-gap", "info"}}},
        {"a tag of type 15",
         [] {
             FlvWriter w = soundFile();
             w.tag(15, 400, Bytes(20, 1));
             return w.bytes();
         },
         {{"sound-gap", "info"}, {"unknown-tag", "warning"}}},
        {"encrypted video tags",
         [] {
             FlvWriter w = soundFile();
             w.tag(0x29, 400, concat({Bytes{H263Inter}, Picture}));
             return w.bytes();
         },
         {{"sound-gap", "info"}, {"unknown-tag", "error"}}},
        {"five bytes of a tag header after the last tag",
         [] {
             return soundFile().raw({1, 2, 3, 4, 5}).bytes();
         },
         {{"sound-gap", "info"}, {"truncated", "error"}}},
        {"the last previous-tag size cut in half",
         [] { return soundFile().dropLast(2).bytes(); },
         {{"sound-gap", "info"}, {"trailing-bytes", "warning"}}},
        {"sound that starts half a second after the video",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             w.tag(TagTypeScript, 0, honestMetadata());
             for (uint32_t t = 0; t < 400; t += 40) w.videoTag(t, H263Key, Picture);
             for (uint32_t t = 500; t < 900; t += 26) w.audioTag(t, Mp3Flags, Mp3);
             return w.bytes();
         },
         {{"metadata-mismatch", "warning"}, {"start-offset", "warning"}}},
        {"zero padding after the last tag",
         [] { return soundFile().raw(Bytes(300, 0)).bytes(); },
         {{"sound-gap", "info"}, {"trailing-bytes", "warning"}}},
        {"video and audio tags without payload",
         [] {
             FlvWriter w = soundFile();
             w.videoTag(400, H263Inter);
             w.tag(TagTypeAudio, 400, {});
             return w.bytes();
         },
         {{"empty-tags", "warning"}, {"sound-gap", "info"}}},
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
         {{"audio-codec-unsupported", "error"}, {"metadata-missing", "info"}}},
        {"PCM little-endian sound, which the plug-in does not take for PCM",
         [] {
             FlvWriter w;
             w.header(1, 9, 4);
             for (uint32_t t = 0; t < 200; t += 50)
                 w.audioTag(t, audioFlags(3, 3, true, true), Bytes(400, 1));
             return w.bytes();
         },
         {{"audio-codec-unsupported", "error"}, {"metadata-missing", "info"}}},
        {"H.263 frames without a picture header",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 200; t += 40) w.videoTag(t, H263Key, Bytes(50, 0));
             return w.bytes();
         },
         {{"metadata-missing", "info"}, {"picture-size", "error"}}},
        // No decoder holds it; the stream is served all the same.
        {"H.263 frames that state 65535x65535",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 200; t += 40)
                 w.videoTag(t, H263Key, h263Picture(65535, 65535, 50));
             return w.bytes();
         },
         {{"metadata-missing", "info"}, {"picture-size", "error"}},
         [](const json& out) {
             const json& size = *findingOf(out, "picture-size");
             EXPECT_EQ(size["width"], 65535);
             EXPECT_EQ(size["message"],
                       "the H.263 frames state a picture of 65535x65535, larger than the "
                       "plug-in's decoder holds (4096x4096): the editor refuses the file; the "
                       "compressed frames can still be copied out (corvalin extract, convert)");
         }},
        {"VP6 tags among H.263",
         [] {
             FlvWriter w = soundFile();
             w.videoTag(400, videoFlags(2, 4), Bytes(100, 3));
             return w.bytes();
         },
         {{"codec-change", "error"}, {"sound-gap", "info"}}},
        {"a PCM tag among MP3",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(400, audioFlags(0, 3, true, true), Bytes(400, 3));
             return w.bytes();
         },
         {{"codec-change", "error"}, {"mp3-bytes-lost", "error"}, {"sound-gap", "info"}}},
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
         {{"codec-change", "error"}, {"metadata-missing", "info"}, {"sync-error", "warning"}},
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
         {{"codec-change", "error"}, {"sound-gap", "info"}},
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
         {{"empty-frames", "info"},
          {"sync-error", "warning"},
          {"timestamps-decreasing", "warning"}}},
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
        // Longer than the video lasts: the pause is left as it is.
        {"a 10 s gap in the sound",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(10400, Mp3Flags, Mp3);
             return w.bytes();
         },
         {{"metadata-mismatch", "warning"},
          {"sound-gap", "info"},
          {"sound-gap", "warning"},
          {"timestamp-jump", "warning"}}},
        // An empty video tag between two pictures, stamped 2^31 ms after the
        // first: the plug-in times every frame the file holds, empty ones
        // too, and so does doctor. The picture is then no clock: no lead-in.
        {"an empty video tag stamped far from the pictures around it",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             w.videoTag(100, H263Key, Picture);
             w.videoTag(0x80000000u, H263Inter);
             w.videoTag(180, H263Inter, Picture);
             for (uint32_t t = 0; t < 400; t += 26) w.audioTag(t, Mp3Flags, Mp3);
             return w.bytes();
         },
         {{"empty-tags", "warning"},
          {"extended-timestamp", "info"},
          {"metadata-missing", "info"},
          {"sync-error", "warning"},
          {"timestamp-jump", "warning"},
          {"timestamps-decreasing", "warning"}},
         [](const json& out) {
             EXPECT_NEAR(out["editor"]["video"]["largestTimingErrorMs"].get<double>(),
                         40.0 - 2147483548.0, 0.1);
             EXPECT_EQ(out["editor"]["video"]["leadInFrames"], 0);
         }},
        // Ten pictures and ten MP3 frames, then as many 11 hours later: the
        // empty frames keep the picture's time, but the file's pictures and
        // sound could fill no such pause.
        {"an 11-hour pause that the file could not fill",
         [] {
             FlvWriter w = soundFile();
             for (uint32_t i = 0; i < 10; ++i) {
                 w.videoTag(39600000 + i * 40, i ? H263Inter : H263Key, Picture);
                 w.audioTag(39600000 + i * 40, Mp3Flags, Mp3);
             }
             return w.bytes();
         },
         {{"empty-frames", "info"},
          {"extended-timestamp", "info"},
          {"metadata-mismatch", "warning"},
          {"sound-gap", "info"},
          {"sound-gap", "warning"},
          {"timestamp-jump", "warning"}},
         [](const json& out) {
             bool told = false;
             for (const json& f : out["findings"])
                 told = told || (f["id"] == "sound-gap" && f["level"] == "warning" &&
                                 f["message"].get<std::string>().find(
                                     "longer than the file's pictures and sound could fill") !=
                                     std::string::npos);
             EXPECT_TRUE(told) << out["findings"];
             // Only the short pauses of the first part, 14 ms each.
             EXPECT_LT(out["editor"]["audio"]["silentSamples"], 10);
         }},
        // Nellymoser at 8 kHz: 64 bytes of the file play 32 ms, which as
        // 16-bit PCM would be 1 024 bytes. The pause of 20 s is filled, since
        // the sound's 40 s could fill it, by the samples decoded and not by
        // the file's bytes taken as the PCM served.
        {"a Nellymoser pause its decoded sound could fill",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             for (uint32_t i = 0; i < 50; ++i)
                 w.videoTag((i < 25 ? 0 : 59000) + (i % 25) * 40, i % 25 ? H263Inter : H263Key,
                            Picture);
             for (uint32_t i = 0; i < 1250; ++i)
                 w.audioTag((i < 625 ? 0 : 40000) + (i % 625) * 32, audioFlags(5, 0, true, false),
                            Bytes(64, 0x33));
             return w.bytes();
         },
         {{"audio-codec-unsupported", "info"},
          {"empty-frames", "info"},
          {"metadata-missing", "info"},
          {"sound-gap", "info"},
          {"timestamp-jump", "warning"}},
         [](const json& out) { EXPECT_EQ(out["editor"]["audio"]["silentSamples"], 20 * 8000); }},
        // A picture every 2^30 ms keeps time with that "frame", but is no
        // clock for the sound.
        {"pictures weeks apart",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             for (uint32_t i = 0; i < 3; ++i) w.videoTag(i << 30, H263Key, Picture);
             w.audioTag(0, Mp3Flags, Mp3);
             w.audioTag(0x7FFFFFFF, Mp3Flags, Mp3);
             return w.bytes();
         },
         {{"extended-timestamp", "info"},
          {"metadata-missing", "info"},
          {"timestamp-jump", "warning"}},
         [](const json& out) {
             bool told = false;
             for (const json& f : out["findings"])
                 told = told || f["message"].get<std::string>().find(
                                    "does not set the sound by a picture whose frames lie") !=
                                    std::string::npos;
             EXPECT_TRUE(told);
             EXPECT_EQ(out["editor"]["audio"]["silentSamples"], 0);
         }},
        // 50 pictures at 25 fps with MP3 frames of 26.12 ms, one a tag.
        {"sound that starts 200 ms after the video",
         [] {
             Recording r;
             r.frames = 50;
             r.soundStart = 200;
             r.soundMs = 1800;
             return r.build();
         },
         {{"metadata-missing", "info"}, {"start-offset", "info"}},
         [](const json& out) {
             const json& offset = *findingOf(out, "start-offset");
             EXPECT_EQ(offset["silentSamples"], 8);
             EXPECT_NE(offset["message"].get<std::string>().find(
                           "the plug-in starts the sound with 209 ms of silence"),
                       std::string::npos);
             EXPECT_EQ(out["editor"]["audio"]["samples"], 69 + 8);
             EXPECT_EQ(out["editor"]["audio"]["silentSamples"], 8);
         }},
        {"a picture that starts 320 ms after the sound",
         [] {
             Recording r;
             r.frames = 50;
             r.videoStart = 320;
             r.soundMs = 2000;
             return r.build();
         },
         {{"metadata-missing", "info"}, {"start-offset", "info"}},
         [](const json& out) {
             EXPECT_EQ((*findingOf(out, "start-offset"))["leadInFrames"], 8);
             EXPECT_EQ(out["editor"]["video"]["leadInFrames"], 8);
             EXPECT_EQ(out["editor"]["video"]["frames"], 58);
             EXPECT_EQ(out["editor"]["video"]["emptyFramesInserted"], 0);
             EXPECT_EQ(out["editor"]["video"]["largestTimingErrorMs"], 0.0);
         }},
        // Far below the 5 s of a timestamp jump.
        {"a 1 s pause in the sound",
         [] {
             Recording r;
             r.frames = 75;
             r.soundMs = 1500;
             r.pauseAt = 1000;
             r.pauseMs = 1000;
             return r.build();
         },
         {{"metadata-missing", "info"}, {"sound-gap", "info"}},
         [](const json& out) {
             const json& gap = *findingOf(out, "sound-gap");
             EXPECT_EQ(gap["count"], 1);
             EXPECT_NEAR(gap["silenceMs"].get<double>(), 38 * 1152000.0 / 44100, 1e-6);
             EXPECT_EQ(gap["firstMs"], 2019);
             EXPECT_EQ(findingOf(out, "timestamp-jump"), nullptr);
         }},
        {"sound stamped a second back",
         [] {
             Recording r;
             r.frames = 100;
             r.backAt = 1000;
             r.backMs = 1000;
             r.soundMs = 3000;
             return r.build();
         },
         {{"metadata-missing", "info"},
          {"sound-overrun", "warning"},
          {"timestamps-decreasing", "warning"}},
         [](const json& out) {
             EXPECT_NEAR((*findingOf(out, "sound-overrun"))["lateMs"].get<double>(), 1000, 1);
             EXPECT_EQ(out["editor"]["audio"]["silentSamples"], 0);
         }},
        // The picture's clock starts again halfway: nothing sets the sound
        // by it.
        {"sound 1 s late with a picture out of step with its timestamps",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             const Recording r;
             for (uint32_t k = 0; k < 150; ++k) {
                 const uint32_t stamp = k < 75 ? k * 40 : (k - 75) * 40 + 20;
                 w.videoTag(stamp, videoFlags(k == 0 ? 1 : 2, 2), r.picture(k));
             }
             for (uint32_t k = 0; k < 150; ++k)
                 w.audioTag(1000 + uint32_t(k * r.soundTagMs() + 0.5), r.soundFlags(),
                            r.soundBody(k));
             return w.bytes();
         },
         {{"metadata-missing", "info"},
          {"start-offset", "warning"},
          {"sync-error", "warning"},
          {"timestamps-decreasing", "warning"}},
         [](const json& out) {
             EXPECT_NE((*findingOf(out, "start-offset"))["message"].get<std::string>().find(
                           "does not set the sound by a picture"),
                       std::string::npos);
             EXPECT_EQ(out["editor"]["audio"]["silentSamples"], 0);
         }},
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
         {{"extended-timestamp", "info"}, {"metadata-missing", "info"}, {"sound-gap", "info"}}},
        {"junk after the frames of an MP3 tag",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(400, Mp3Flags, concat({Mp3, Bytes(100, 0x55)}));
             return w.bytes();
         },
         {{"mp3-bytes-lost", "error"}, {"sound-gap", "info"}}},
        {"MP3 frames of 48000 Hz after 44100 Hz",
         [] {
             FlvWriter w = soundFile();
             w.audioTag(400, Mp3Flags, mp3Frame(MpegVersion::Mpeg1, 128, 48000));
             return w.bytes();
         },
         {{"mp3-format-change", "warning"},
          {"mp3-rate-mismatch", "warning"},
          {"sound-gap", "info"}}},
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
         {{"id3-tag", "info"}, {"mp3-bytes-lost", "error"}, {"sound-gap", "info"}},
         [](const json& out) {
             // 12 frames, and 4 of silence: the sound file's tags come 40 ms
             // apart with 26 ms of sound each.
             EXPECT_EQ(out["editor"]["audio"]["samples"], 12 + 4);
             EXPECT_EQ((*findingOf(out, "id3-tag"))["bytes"], 51);
             EXPECT_EQ((*findingOf(out, "mp3-bytes-lost"))["bytes"], 7);
         }},
        // A loss costs only the frames it touches: 78 frames cut every 1000
        // bytes, the thirteenth tag zeroed. Lost are the frames whose headers
        // it held and the one that runs into it; the walk finds the frames
        // again at frame 32, 344 bytes into the fourteenth tag.
        {"an MP3 tag zeroed in a stream cut every 1000 bytes",
         [] {
             std::vector<Bytes> payloads = cutEvery(repeated(Mp3, 78), 1000);
             std::fill(payloads[12].begin(), payloads[12].end(), 0);
             return mp3File(payloads);
         },
         {{"metadata-missing", "info"},
          {"mp3-bytes-lost", "error"},
          {"mp3-frames-across-tags", "info"},
          {"mp3-resync", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["audio"]["samples"], 74);
             const json* lost = findingOf(out, "mp3-bytes-lost");
             ASSERT_NE(lost, nullptr);
             EXPECT_EQ((*lost)["bytes"], 4 * 417);
             EXPECT_EQ((*lost)["tags"], 3);
             EXPECT_NEAR((*lost)["seconds"].get<double>(), 4 * 1152 / 44100.0, 1e-9);
             const json* resync = findingOf(out, "mp3-resync");
             ASSERT_NE(resync, nullptr);
             EXPECT_EQ((*resync)["count"], 1);
             EXPECT_EQ((*resync)["offset"], mp3FilePayload(13, 1000) + 344);
         }},
        {"two MP3 streams joined, with the ID3v2 tag between them",
         [] {
             const Bytes stream = concat({repeated(Mp3, 41), id3v2Tag(300), repeated(Mp3, 37)});
             return mp3File(cutEvery(stream, 1000));
         },
         {{"id3-tag", "info"}, {"metadata-missing", "info"}, {"mp3-frames-across-tags", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["audio"]["samples"], 78);
             EXPECT_EQ((*findingOf(out, "id3-tag"))["bytes"], 300);
             EXPECT_EQ(findingOf(out, "mp3-bytes-lost"), nullptr);
             EXPECT_EQ(findingOf(out, "mp3-resync"), nullptr);
         }},
        {"2000 MP3 frames cut every 1024 bytes, an ID3v2 tag after the 99th",
         [] {
             const Bytes stream = concat({repeated(Mp3, 99), id3v2Tag(300), repeated(Mp3, 1901)});
             return mp3File(cutEvery(stream, 1024));
         },
         {{"id3-tag", "info"}, {"metadata-missing", "info"}, {"mp3-frames-across-tags", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["audio"]["samples"], 2000);
             EXPECT_EQ(findingOf(out, "mp3-bytes-lost"), nullptr);
         }},
        {"command frames among the pictures",
         [] {
             FlvWriter w = soundFile();
             w.videoTag(380, videoFlags(5, 2), Bytes{0});
             w.videoTag(400, H263Inter, Picture);
             w.videoTag(420, videoFlags(5, 2), Bytes{1});
             return w.bytes();
         },
         {{"command-frames", "info"},
          {"empty-frames", "info"},
          {"metadata-mismatch", "warning"},
          {"sound-gap", "info"}},
         [](const json& out) { EXPECT_EQ((*findingOf(out, "command-frames"))["count"], 2); }},
        {"no onMetaData",
         [] { return soundFile({.withMetadata = false}).bytes(); },
         {{"metadata-missing", "info"}, {"sound-gap", "info"}}},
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
         {{"metadata-damaged", "warning"}, {"sound-gap", "info"}}},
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
         {{"metadata-missing", "info"}, {"video-codec-unsupported", "error"}}},
        // VP6 codes whole macroblocks, and the byte in front of each frame
        // says what to cut; the editor gets the picture cut so.
        {"VP6 coded 400x304 that asks to be shown 400x300",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 400; t += 40)
                 w.videoTag(t, Vp6Key, concat({Bytes{0x04}, vp6KeyFrame(400, 304)}));
             return w.bytes();
         },
         {{"vp6-crop", "info"}, {"metadata-missing", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["video"]["width"], 400);
             EXPECT_EQ(out["editor"]["video"]["height"], 300);
             const json& crop = *findingOf(out, "vp6-crop");
             EXPECT_EQ(crop["offset"], 13);
             EXPECT_EQ(crop["codedWidth"], 400);
             EXPECT_EQ(crop["codedHeight"], 304);
             EXPECT_EQ(crop["width"], 400);
             EXPECT_EQ(crop["height"], 300);
             const std::string message = crop["message"];
             EXPECT_NE(message.find("serves the video as 400x300 and its decoder cuts off the "
                                    "encoder's filler (4 rows at the bottom)"),
                       std::string::npos)
                 << message;
         }},
        // Writers put the size shown or the coded size into onMetaData; the
        // crop byte explains either, and only another size is a mismatch.
        {"VP6 cut to 400x300 whose onMetaData states the shown size",
         [] { return vp6CutTo400x300(400, 300); },
         {{"vp6-crop", "info"}},
         [](const json& out) { EXPECT_EQ(findingOf(out, "metadata-mismatch"), nullptr); }},
        {"VP6 cut to 400x300 whose onMetaData states the coded size",
         [] { return vp6CutTo400x300(400, 304); },
         {{"vp6-crop", "info"}},
         [](const json& out) { EXPECT_EQ(findingOf(out, "metadata-mismatch"), nullptr); }},
        {"VP6 cut to 400x300 whose onMetaData states another height",
         [] { return vp6CutTo400x300(400, 320); },
         {{"vp6-crop", "info"}, {"metadata-mismatch", "warning"}},
         [](const json& out) {
             const std::string message = (*findingOf(out, "metadata-mismatch"))["message"];
             EXPECT_EQ(message, "onMetaData says the picture is 400x320, the frames are 400x300");
         }},
        // VP6 with alpha has the offset of its alpha data after that byte.
        {"VP6 with alpha that asks to cut columns and rows",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 400; t += 40)
                 w.videoTag(t, Vp6AlphaKey,
                            concat({Bytes{0x84, 0x00, 0x00, 0x10}, vp6KeyFrame(400, 304)}));
             return w.bytes();
         },
         {{"metadata-missing", "info"}, {"vp6-crop", "info"}},
         [](const json& out) {
             const json& crop = *findingOf(out, "vp6-crop");
             EXPECT_EQ(crop["width"], 392);
             EXPECT_EQ(crop["height"], 300);
             const std::string message = crop["message"];
             EXPECT_NE(message.find("(8 columns at the right and 4 rows at the bottom)"),
                       std::string::npos)
                 << message;
         }},
        // As when a server appends a second recording at another size.
        {"H.263 key frames at 640x480 after 352x288",
         [] {
             FlvWriter w = soundFile();
             for (uint32_t t = 400; t < 800; t += 40)
                 w.videoTag(t, t % 200 ? H263Inter : H263Key, h263Picture(640, 480, 200));
             return w.bytes();
         },
         {{"picture-size-change", "warning"}, {"sound-gap", "info"}},
         [](const json& out) {
             EXPECT_EQ(out["editor"]["video"]["width"], 352);
             const json& change = *findingOf(out, "picture-size-change");
             // The first key frame at the new size is at 400 ms, the 21st tag.
             const FlvWriter before = soundFile();
             EXPECT_EQ(change["offset"], before.size());
             EXPECT_EQ(change["count"], 2);  // at 400 and 600 ms
             EXPECT_EQ(change["width"], 640);
             EXPECT_EQ(change["height"], 480);
             EXPECT_EQ(change["firstWidth"], 352);
             EXPECT_EQ(change["firstHeight"], 288);
         }},
        {"VP6 key frames at 480x320 after 320x240",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             for (uint32_t t = 0; t < 400; t += 40)
                 w.videoTag(t, Vp6Key, concat({Bytes{0}, vp6KeyFrame(t < 200 ? 320 : 480,
                                                                     t < 200 ? 240 : 320)}));
             return w.bytes();
         },
         {{"metadata-missing", "info"}, {"picture-size-change", "warning"}},
         [](const json& out) {
             const json& change = *findingOf(out, "picture-size-change");
             EXPECT_EQ(change["count"], 5);
             EXPECT_EQ(change["width"], 480);
             EXPECT_EQ(change["height"], 320);
             EXPECT_EQ(change["firstWidth"], 320);
             EXPECT_EQ(change["firstHeight"], 240);
             EXPECT_EQ(findingOf(out, "vp6-crop"), nullptr);
         }},
        // As when a stream dumper joins a live stream between key frames; a
        // command frame before them is no picture.
        {"three frames before the first key frame",
         [] {
             FlvWriter w;
             w.header(1, 9, 5);
             w.tag(TagTypeScript, 0, honestMetadata());
             w.videoTag(0, videoFlags(5, 2), Bytes{0});
             for (uint32_t i = 0; i < 10; ++i) {
                 w.videoTag(i * 40, i == 3 ? H263Key : H263Inter, Picture);
                 w.audioTag(i * 40, Mp3Flags, Mp3);
             }
             return w.bytes();
         },
         {{"command-frames", "info"},
          {"frames-before-key-frame", "info"},
          {"metadata-mismatch", "warning"},
          {"sound-gap", "info"},
          {"sync-error", "warning"}},
         [](const json& out) {
             const json& before = *findingOf(out, "frames-before-key-frame");
             EXPECT_EQ(before["count"], 3);
             EXPECT_EQ(before["offset"], 13 + 11 + honestMetadata().size() + 4 + 11 + 2 + 4);
         }},
        {"video with no key frame at all",
         [] {
             FlvWriter w;
             w.header(1, 9, 1);
             w.tag(TagTypeScript, 0, metadata({{"width", 352}, {"height", 288}}));
             for (uint32_t t = 0; t < 400; t += 40) w.videoTag(t, H263Inter, Picture);
             return w.bytes();
         },
         {{"frames-before-key-frame", "warning"}},
         [](const json& out) {
             EXPECT_EQ((*findingOf(out, "frames-before-key-frame"))["count"], 10);
         }},
        // nginx-rtmp sends onMetaData as an object, and rtmpdump writes it so.
        {"onMetaData as an AMF0 object",
         [] {
             FlvWriter w = soundFile({.withMetadata = false});
             w.tag(TagTypeScript, 0,
                   metadata({{"duration", 0.4}, {"width", 352}, {"height", 288}}, true));
             return w.bytes();
         },
         {{"metadata-object", "info"}, {"sound-gap", "info"}},
         [](const json& out) {
             EXPECT_EQ(findingOf(out, "metadata-damaged"), nullptr);
             // It is read all the same: its picture size is checked.
             EXPECT_EQ(findingOf(out, "metadata-mismatch"), nullptr);
         }},
        // What live writers leave: no duration, no size, and ffmpeg's
        // default data rate, which nobody goes by.
        {"a live writer's onMetaData",
         [] {
             FlvWriter w = soundFile({.withMetadata = false});
             w.tag(TagTypeScript, 0,
                   metadata({{"duration", 0},
                             {"filesize", 0},
                             {"width", 352},
                             {"height", 288},
                             {"framerate", 25},
                             {"videodatarate", 195.3125},
                             {"audiodatarate", 128}}));
             return w.bytes();
         },
         {{"metadata-mismatch", "info"}, {"sound-gap", "info"}},
         [](const json& out) {
             std::set<std::string> properties;
             for (const json& f : out["findings"]) {
                 EXPECT_EQ(f["level"], "info") << f["message"];
                 if (f["id"] == "metadata-mismatch") properties.insert(f["property"]);
             }
             EXPECT_EQ(properties, (std::set<std::string>{"videodatarate"}));
         }},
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

// A row's name as a test's: "data offset 20, tags where it says" is
// DataOffset20TagsWhereItSays.
std::string testName(const std::string& row) {
    std::string name;
    bool wordStart = true;
    for (const char c : row) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

// Each crafted file is a test of its own: doctor gives exactly the row's
// findings, each id at its level (an id may stand more than once), no other,
// and exits 1 exactly where one of them is an error. A sync-count among them
// would mean that doctor and the plug-in keep time apart.
class CraftedFileTest : public testing::TestWithParam<CraftedFile> {};

void PrintTo(const CraftedFile& c, std::ostream* out) { *out << c.name; }

TEST_P(CraftedFileTest, GivesExactlyItsFindings) {
    const CraftedFile& c = GetParam();
    TempFile file(c.make());
    int status = -1;
    const json out = doctorJson(file.path().string(), &status);
    const json& findings = out["findings"];
    std::set<std::pair<std::string, std::string>> given;
    for (const json& f : findings) {
        EXPECT_GT(f["message"].get<std::string>().size(), 20u) << describe(findings);
        given.insert({f["id"].get<std::string>(), f["level"].get<std::string>()});
    }
    std::set<std::pair<std::string, std::string>> expected;
    bool error = false;
    for (const Expected& e : c.findings) {
        expected.insert({e.id, e.level});
        error = error || std::string(e.level) == "error";
    }
    EXPECT_EQ(given, expected) << describe(findings);
    EXPECT_EQ(status, error ? 1 : 0);
    if (c.check) c.check(out);
}

INSTANTIATE_TEST_SUITE_P(Doctor, CraftedFileTest, testing::ValuesIn(craftedFiles()),
                         [](const testing::TestParamInfo<CraftedFile>& info) {
                             return testName(info.param.name);
                         });

// ffmpeg writes pcm_s16be under sound format 0, which the editor plays as
// little-endian samples: full-scale noise. doctor reads the samples both ways
// and warns where big-endian steps clearly less from sample to sample; the
// plug-in serves the bytes as the file holds them.
TEST(Doctor, PcmByteOrderIsTheSmootherReading) {
    std::mt19937 random(28);
    Bytes noise(4 * 22050);
    for (uint8_t& b : noise) b = uint8_t(random());
    struct Case {
        const char* name;
        Bytes samples;
        uint8_t flags;
        size_t tagBytes;
        bool warns;
    };
    const Case cases[] = {
        {"a sine stored big-endian", pcm16Sine(22050, 2, true), audioFlags(0, 3, true, true), 4096,
         true},
        // Tags of odd sizes put samples across tags: the stream is their join.
        {"a mono sine stored big-endian, in tags of 1001 bytes", pcm16Sine(22050, 1, true, 300),
         audioFlags(0, 2, true, false), 1001, true},
        {"a sine stored little-endian", pcm16Sine(22050, 2, false), audioFlags(0, 3, true, true),
         4096, false},
        {"noise", noise, audioFlags(0, 3, true, true), 4096, false},
        {"silence", Bytes(4 * 22050, 0), audioFlags(0, 3, true, true), 4096, false},
        // doctor stops reading once the order is plain, never in silence.
        {"a sine stored big-endian after 14 s of silence",
         concat({Bytes(4 * 600000, 0), pcm16Sine(22050, 2, true)}), audioFlags(0, 3, true, true),
         4096, true},
        {"big-endian bytes as 8-bit samples", pcm16Sine(22050, 2, true),
         audioFlags(0, 3, false, true), 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvWriter w;
        w.header(1, 9, 4);
        const unsigned rate = c.flags & 0x04 ? 22050 : 44100;
        for (size_t at = 0; at < c.samples.size(); at += c.tagBytes)
            w.audioTag(uint32_t(at * 250 / rate), c.flags,
                       Bytes(c.samples.begin() + at,
                             c.samples.begin() + std::min(at + c.tagBytes, c.samples.size())));
        TempFile file(w.bytes());
        int status = -1;
        const json out = doctorJson(file.path().string(), &status);
        EXPECT_EQ(status, 0) << describe(out["findings"]);
        const json* order = findingOf(out, "pcm-byte-order");
        ASSERT_EQ(order != nullptr, c.warns) << describe(out["findings"]);
        if (order) {
            EXPECT_EQ((*order)["level"], "warning");
            EXPECT_EQ((*order)["offset"], 13);
            EXPECT_LT((*order)["bigEndianStep"].get<double>() * 20,
                      (*order)["littleEndianStep"].get<double>());
        }

        // Served as the file holds it: the WAV's data are the tags' bytes.
        const fs::path wav = fs::path(file.path()).replace_extension(".wav");
        const ProgramRun extract =
            runProgram(Program, {"extract", file.path().string(), "--audio", wav.string()});
        ASSERT_EQ(extract.status, 0) << extract.err;
        std::ifstream in(wav, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        fs::remove(wav);
        const size_t data = written.find("data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_TRUE(Bytes(written.begin() + std::ptrdiff_t(data + 8), written.end()) == c.samples);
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
    // The tags before the cut hold 0.4 s in 6.5 kB, from the first at 13 on;
    // onMetaData's 2 s would put 1.64 s into the 100 bytes lost, which that
    // rate does not make plausible.
    EXPECT_NEAR((*truncated)["secondsLost"].get<double>(), 100 * 0.4 / double(lastTag - 13), 1e-9);
    EXPECT_EQ(out["editor"]["video"]["frames"], 10);

    const ProgramRun text = runProgram(Program, {"doctor", file.path().string()});
    EXPECT_EQ(text.status, 1);
    std::vector<std::string> lines;
    std::stringstream stream(text.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2 + out["findings"].size());
    EXPECT_EQ(lines[0], "video: " + out["editor"]["video"]["text"].get<std::string>());
    EXPECT_EQ(lines[0], "video: H.263 352x288, 10 frames at 25 fps, largest timing error 0.0 ms");
    // The tags come 40 ms apart with 26 ms of sound each: 4 frames of silence.
    EXPECT_EQ(lines[1], "audio: MP3 44100 Hz stereo, 14 frames (104 ms of silence), 0.37 s");
    bool found = false;
    for (const std::string& line : lines)
        found = found || line.starts_with(offsetText(lastTag) + ": error truncated: ");
    EXPECT_TRUE(found) << text.out;
}

// A recording whose pictures read as tag headers that claim far past the end
// where a walk lands inside them, as compressed pictures do; a last picture
// after the last sound.
struct TaggedRecording {
    Bytes bytes;
    std::vector<uint64_t> pictures;
};
TaggedRecording taggedRecording() {
    FlvWriter w;
    w.header(1, 9, 5);
    w.tag(TagTypeScript, 0, honestMetadata());
    Bytes picture = h263Picture(352, 288, 16);
    picture.resize(200, 0xEE);
    TaggedRecording r;
    for (uint32_t i = 0; i < 10; ++i) {
        r.pictures.push_back(w.videoTag(i * 40, i == 0 ? H263Key : H263Inter, picture));
        w.audioTag(i * 40, Mp3Flags, Mp3);
    }
    r.pictures.push_back(w.videoTag(400, H263Inter, picture));
    r.bytes = w.bytes();
    return r;
}

// doctor names a damaged tag header where it is, as the damage it is: where
// the tags are found again after it, what that cost; where none follow but
// the file ends with whole tags, a damaged header all the same; a file cut
// short stays cut short.
TEST(Doctor, ADamagedTagHeaderIsNamedWhereItIs) {
    constexpr uint64_t PictureTag = 11 + 201 + 4;
    struct Case {
        const char* name;
        size_t picture;
        std::function<void(Bytes&, uint64_t)> damage;
        const char* id;
        std::vector<std::pair<const char*, double>> numbers;
        int frames;  // the editor's, with the empty frame where a picture is lost
    };
    const Case cases[] = {
        // The walk goes on inside the payloads and stops further on, where
        // the file ends short of what garbage claims.
        {"a size byte off by 16",
         4,
         [](Bytes& b, uint64_t at) { b[at + 3] += 16; },
         "tags-found-again",
         {{"bytesPassed", PictureTag}, {"tagsLost", 1}},
         11},
        {"8 zero bytes over the header",
         4,
         [](Bytes& b, uint64_t at) { std::fill_n(b.begin() + std::ptrdiff_t(at), 8, 0); },
         "tags-found-again",
         {{"bytesPassed", PictureTag}, {"tagsLost", 1}},
         11},
        {"the size's high byte flipped",
         4,
         [](Bytes& b, uint64_t at) { b[at + 1] ^= 0xFF; },
         "tags-found-again",
         {{"bytesPassed", PictureTag}, {"tagsLost", 1}},
         11},
        // Nothing follows to be found, but the previous-tag size at the end
        // of the file shows the last tag whole.
        {"the last tag's size high byte flipped",
         10,
         [](Bytes& b, uint64_t at) { b[at + 1] ^= 0xFF; },
         "damaged-tag",
         {{"bytesLost", PictureTag}, {"dataSize", 201 ^ 0xFF0000}},
         10},
        {"cut short in the last tag",
         10,
         [](Bytes& b, uint64_t) { b.resize(b.size() - 100); },
         "truncated",
         {{"bytesLost", 100}, {"dataSize", 201}},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaggedRecording r = taggedRecording();
        const uint64_t at = r.pictures[c.picture];
        c.damage(r.bytes, at);
        TempFile file(r.bytes);
        const json out = doctorJson(file.path().string());
        std::vector<std::string> errors;
        for (const json& f : out["findings"])
            if (f["level"] == "error") errors.push_back(f["id"]);
        EXPECT_EQ(errors, std::vector<std::string>{c.id}) << describe(out["findings"]);
        const json* finding = findingOf(out, c.id);
        ASSERT_NE(finding, nullptr);
        EXPECT_EQ((*finding)["offset"], at) << (*finding)["message"];
        if (std::string(c.id) == "tags-found-again") {
            EXPECT_EQ((*finding)["foundAt"], at + PictureTag);
        }
        for (const auto& [name, value] : c.numbers)
            EXPECT_EQ((*finding)[name], value) << name << ": " << (*finding)["message"];
        EXPECT_EQ(out["editor"]["video"]["frames"], c.frames);
        // Every sound frame is there: 10, and 4 of silence between them.
        EXPECT_EQ(out["editor"]["audio"]["samples"], 14);
    }
}

// A 2 s recording, 50 frames of H.263 and MP3 at 25 fps, onMetaData first,
// whose timestamps jump by jump ms from frame 5 on; cut after 8800 bytes, in
// its 15th video frame.
struct CutRecording {
    Bytes bytes;
    double secondsLost;  // of the tags cut off, by their frames
};
enum class FileSize { Absent, Zero, Whole };
CutRecording cutRecording(uint32_t jump, std::optional<double> duration, FileSize fileSize) {
    auto make = [&](double size) {
        std::vector<std::pair<std::string, double>> meta = {{"width", 352}, {"height", 288}};
        if (duration) meta.emplace_back("duration", *duration);
        if (fileSize != FileSize::Absent)
            meta.emplace_back("filesize", fileSize == FileSize::Whole ? size : 0);
        FlvWriter w;
        w.header(1, 9, 5);
        w.tag(TagTypeScript, 0, metadata(meta));
        std::vector<size_t> ends;
        for (uint32_t i = 0; i < 50; ++i) {
            const uint32_t t = i * 40 + (i >= 5 ? jump : 0);
            w.videoTag(t, i ? H263Inter : H263Key, Picture);
            ends.push_back(w.size());
            w.audioTag(t, Mp3Flags, Mp3);
        }
        return std::make_pair(w.bytes(), ends);
    };
    auto [bytes, ends] = make(double(make(0).first.size()));
    const size_t cut = 8800;
    bytes.resize(cut);
    const auto kept =
        std::count_if(ends.begin(), ends.end(), [&](size_t end) { return end <= cut; });
    return {bytes, 2.0 - 0.04 * double(kept)};
}

// The time a file cut short lost is what the file makes plausible: the bytes
// lost at the data rate of the tags before the cut, over the time they cover
// without their jumps; onMetaData's duration where that rate bears it out or
// the bytes lost are not known; else unknown.
TEST(Doctor, TheTimeLostIsWhatTheFileMakesPlausible) {
    constexpr uint32_t Jump = 0x7FFFFF00;
    struct Case {
        const char* name;
        CutRecording file;
        double tolerance;  // -1: unknown
    };
    const Case cases[] = {
        // Which the time the timestamps span before the cut made days.
        {"a jump of 0x7FFFFF00 ms, the size and the duration given",
         cutRecording(Jump, 2.0, FileSize::Whole), 0.15},
        // onMetaData's duration less the last timestamp, one frame more than
        // the frames lost.
        {"steady timestamps, the size and the duration given",
         cutRecording(0, 2.0, FileSize::Whole), 0.041},
        {"steady timestamps, the size and a duration of 60 s",
         cutRecording(0, 60.0, FileSize::Whole), 0.15},
        {"steady timestamps and the duration, no size", cutRecording(0, 2.0, FileSize::Absent),
         0.041},
        {"a jump and the duration, no size", cutRecording(Jump, 2.0, FileSize::Absent), -1},
        {"a live writer's duration and size of 0", cutRecording(0, 0.0, FileSize::Zero), -1},
        {"no onMetaData numbers", cutRecording(0, std::nullopt, FileSize::Absent), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file.bytes);
        const json out = doctorJson(file.path().string());
        const json* cut = findingOf(out, "truncated");
        ASSERT_NE(cut, nullptr) << describe(out["findings"]);
        const std::string message = (*cut)["message"];
        if (c.tolerance < 0) {
            EXPECT_FALSE(cut->contains("secondsLost")) << message;
            EXPECT_TRUE(message.ends_with(" bytes, time unknown)")) << message;
            continue;
        }
        ASSERT_TRUE(cut->contains("secondsLost")) << message;
        const double seconds = (*cut)["secondsLost"];
        EXPECT_NEAR(seconds, c.file.secondsLost, c.tolerance);
        char about[48];
        std::snprintf(about, sizeof about, " bytes, about %.1f s)", seconds);
        EXPECT_TRUE(message.ends_with(about)) << message;
    }
}

// doctor --summary totals and ranks the time lost where it can tell it, and
// counts the files that lose a time it cannot tell apart.
TEST(Doctor, TheSummaryRanksOnlyTheLossesItCanTime) {
    TempFolder folder;
    const CutRecording jumped = cutRecording(0x7FFFFF00, 2.0, FileSize::Whole);
    for (const char* name : {"a.flv", "b.flv", "c.flv", "d.flv"}) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jumped.bytes.data()),
                  std::streamsize(jumped.bytes.size()));
    }
    {
        const Bytes live = cutRecording(0, 0.0, FileSize::Zero).bytes;
        std::ofstream out(folder / "live.flv", std::ios::binary);
        out.write(reinterpret_cast<const char*>(live.data()), std::streamsize(live.size()));
    }
    fs::copy_file(Demo, folder / "whole.flv");

    const ProgramRun run =
        runProgram(Program, {"doctor", folder.path().string(), "--json", "--summary"});
    const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    const json summary = json::parse(last)["summary"];
    EXPECT_EQ(summary["files"], 6);
    EXPECT_EQ(summary["filesLossUnknown"], 1);
    double picture = 0;
    ASSERT_EQ(summary["mostLost"].size(), 4u) << summary.dump();
    for (const json& one : summary["mostLost"]) {
        EXPECT_NE(one["path"], (folder / "live.flv").string());
        EXPECT_NEAR(one["pictureSeconds"].get<double>(), jumped.secondsLost, 0.15);
        EXPECT_NEAR(one["soundSeconds"].get<double>(), jumped.secondsLost, 0.15);
        picture += one["pictureSeconds"].get<double>();
    }
    EXPECT_NEAR(summary["secondsLost"]["picture"].get<double>(), picture, 0.004);  // each to the ms

    const ProgramRun text = runProgram(Program, {"doctor", folder.path().string(), "--summary"});
    EXPECT_NE(text.out.find("\nfiles that lose a time doctor cannot tell: 1\n"), std::string::npos)
        << text.out;
}

// help doctor lists every id doctor can give, each under its heading, and
// no other: a finding added or renamed without the help fails here.
TEST(Doctor, TheHelpListsEveryFindingIdUnderItsHeading) {
    const ProgramRun run = runProgram(Program, {"help", "doctor"});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t from = run.out.find("stable names:\n");
    const size_t to = run.out.find("\nThe largest timing error");
    ASSERT_NE(from, std::string::npos) << run.out;
    ASSERT_NE(to, std::string::npos) << run.out;
    // "  heading     id, id (a note
    //               that runs on), id": the heading fills 12 columns.
    std::set<std::pair<std::string, std::string>> listed;
    std::string heading;
    int noteDepth = 0;
    std::istringstream lines(run.out.substr(from + 14, to - from - 14));
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GT(line.size(), 14u) << line;
        const std::string label = line.substr(2, 12);
        if (label.find_first_not_of(' ') != std::string::npos)
            heading = label.substr(0, label.find_last_not_of(' ') + 1);
        std::string word;
        for (const char c : line.substr(14) + " ") {
            if (c == '(') ++noteDepth;
            if (noteDepth == 0 && c != ',' && c != ' ' && c != ')') word += c;
            if (c == ')') --noteDepth;
            if ((c == ',' || c == ' ') && !word.empty()) {
                listed.insert({heading, word});
                word.clear();
            }
        }
    }
    std::set<std::pair<std::string, std::string>> known;
    for (const inspect::FindingName& name : inspect::FindingNames)
        known.insert({name.group, name.id});
    EXPECT_EQ(listed, known);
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

// The text and the JSON give the largest timing error as the same number,
// with its sign: positive where a frame is shown later than its timestamp.
TEST(Doctor, TheTimingErrorIsTheSameNumberInTextAndJson) {
    struct Case {
        std::vector<uint32_t> timestamps;  // three steps over 100 ms: 30 fps
        double shown;
    };
    const Case cases[] = {
        {{0, 33, 66, 100}, 0.7},   // frame 2 at 66.7 ms, stamped 66
        {{0, 34, 67, 100}, -0.7},  // frame 1 at 33.3 ms, stamped 34
        {{0, 40, 80, 120}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TempFile file(videoAt(c.timestamps).bytes());
        EXPECT_EQ(doctorJson(file.path().string())["editor"]["video"]["largestTimingErrorMs"],
                  c.shown);
        const ProgramRun text = runProgram(Program, {"doctor", file.path().string()});
        char expected[64];
        std::snprintf(expected, sizeof expected, ", largest timing error %.1f ms\n", c.shown);
        EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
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

// What the editor gets from each real file, and whether doctor calls it an
// error: for each file the checked-in text names, in its order, doctor's exit
// status and its two lines of what the editor gets.
TEST(Doctor, CorpusFilesGiveTheEditorsSummary) {
    REQUIRE_CORPUS();
    const std::string expected = readWholeFile(ExpectedOutput / "doctor-corpus-editor.txt");
    std::string got;
    std::string findings;  // shown when the texts differ
    std::stringstream blocks(expected);
    for (std::string line; std::getline(blocks, line);) {
        if (!line.starts_with("==> ")) continue;
        const std::string name = line.substr(4, line.find(" <==") - 4);
        SCOPED_TRACE(name);
        int status = -1;
        const json out = doctorJson((Corpus / name).string(), &status);
        got += std::string(got.empty() ? "" : "\n") + "==> " + name + " <== exit " +
               std::to_string(status) + "\n" +
               "video: " + out["editor"]["video"]["text"].get<std::string>() + "\n" +
               "audio: " + out["editor"]["audio"]["text"].get<std::string>() + "\n";
        findings += name + ":\n" + describe(out["findings"]);
    }
    EXPECT_EQ(got, expected) << findings;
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
    // Sound whose timestamps go back is served whole, in file order.
    {"E40020", "timestamps-decreasing"},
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
    // onMetaData as an AMF0 object, which a stream dumper writes as the
    // server sent it; the editor does not read it.
    {"E70046", "metadata-object"},
    // A first timestamp other than 0: the editor counts from the first frame.
    {"E40019", nullptr},
    // Timestamps weeks past the one before, which flvmeta takes for a 24-bit
    // count that overflowed; the plug-in reads the extension byte, and the
    // jump is named.
    {"E40022", "timestamp-jump"},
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
