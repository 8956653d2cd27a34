// corvalin convert, end to end: the AVI files it writes from the bundled
// sample, from files made here and from the corpus, read back by ffprobe and
// decoded by ffmpeg, and compared with what the plug-in serves and with what
// ffmpeg makes of the FLV file itself; and the ways a conversion must fail
// without leaving anything behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/corvalin_program.h"
#include "cli/failure_cases.h"
#include "cli/ffmpeg_tools.h"
#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The plug-in's view of a file, from corvalin index.
json pluginView(const fs::path& flv) {
    const ProgramRun run = corvalin({"index", flv.string(), "--json", "--no-report"});
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out);
}

// ffprobe's streams and packets; any warning it prints fails the test.
json probe(const fs::path& avi) {
    const ProgramRun run = runProgram(
        Ffprobe, {"-v", "warning", "-show_streams", "-show_packets", "-of", "json", avi.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "ffprobe warns about " << avi.string();
    return json::parse(run.out);
}

uint32_t little(const std::string& hex, size_t byteOffset, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | uint32_t(std::stoul(hex.substr(2 * (byteOffset + i), 2), nullptr, 16));
    return value;
}

// "a/b" reduced, as ffprobe writes fractions.
std::string reduced(uint64_t numerator, uint64_t denominator) {
    const uint64_t divisor = std::gcd(numerator, denominator);
    return std::to_string(numerator / divisor) + "/" + std::to_string(denominator / divisor);
}

const json* streamOf(const json& probed, const std::string& kind) {
    for (const json& stream : probed["streams"])
        if (stream["codec_type"] == kind) return &stream;
    return nullptr;
}

double seconds(const json& value) { return std::stod(value.get<std::string>()); }

std::vector<fs::path> servedFiles() {
    std::vector<fs::path> files{Demo};
    if (fs::is_directory(Corpus))
        for (const char* name :
             {"h263-352x288-seek.flv", "h263-8x8-dummy.flv", "h263-mp3-320x233.flv",
              "h263-mp3-square.flv", "vp6-testcard-640x480.flv", "vp6a-testcard-640x480.flv"})
            files.push_back(Corpus / name);
    return files;
}

// Real H.263 frames from the demo with a gap that the plug-in fills with an
// empty frame, and 16-bit stereo PCM at 44100 Hz in tags of 1024 blocks.
Bytes h263WithPcm() {
    const json view = pluginView(Demo);
    const Bytes demo = fileBytes(Demo);
    FlvWriter writer;
    writer.header(1, 9, 5);
    uint32_t pcmTime = 0;
    uint32_t pcmTag = 0;
    for (uint32_t frame = 0; frame < 40; ++frame) {
        const json& served = view["video"]["frames"][frame];
        if (served[2] == 0 || frame == 20) continue;  // frame 20 becomes a gap
        const int64_t position = served[1];
        const int64_t size = served[2];
        // The flags byte lies just before the payload the plug-in serves.
        const Bytes payload(demo.begin() + position - 1, demo.begin() + position + size);
        writer.tag(TagTypeVideo, frame * 40, payload);
        while (pcmTime <= frame * 40) {
            Bytes body(4096);
            for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(pcmTag * 7 + i * 13);
            writer.audioTag(pcmTime, audioFlags(0, 3, true, true), body);
            ++pcmTag;
            pcmTime = pcmTag * 1024 * 1000 / 44100;
        }
    }
    return writer.bytes();
}

// --- what readers see ------------------------------------------------------

// ffprobe reads every output without a warning: the codecs, picture size,
// rate, sample rate and channels are what the plug-in serves, the frame count
// is the sample count, the packets are the non-empty samples in order with
// their key flags and times, both streams start at 0, the video lasts its
// samples over its rate, and no packet comes more than a frame period after
// a packet of a later time.
TEST(ConvertProbe, EveryOutputReadsCleanAndAgreesWithThePlugin) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    std::vector<fs::path> files = servedFiles();
    const fs::path pcm = folder / "h263-pcm.flv";
    FlvWriter pcmWriter;
    pcmWriter.raw(h263WithPcm()).writeTo(pcm);
    files.push_back(pcm);
    for (const fs::path& flv : files) {
        SCOPED_TRACE(flv.filename().string());
        const fs::path avi = folder / (flv.stem().string() + ".avi");
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const json view = pluginView(flv);
        const json probed = probe(avi);

        const json& served = view["video"];
        const json* video = streamOf(probed, "video");
        ASSERT_NE(video, nullptr);
        const std::string format = served["formatHex"];
        const uint32_t compression = little(format, 16, 4);
        EXPECT_EQ((*video)["codec_name"], compression == 0x31564C46   ? "flv1"
                                          : compression == 0x46365056 ? "vp6f"
                                                                      : "?");
        EXPECT_EQ((*video)["width"], served["width"]);
        EXPECT_EQ((*video)["height"], served["height"]);
        const uint32_t rate = served["rate"][0];
        const uint32_t scale = served["rate"][1];
        EXPECT_EQ((*video)["time_base"], reduced(scale, rate));
        EXPECT_EQ((*video)["nb_frames"], std::to_string(served["sampleCount"].get<int64_t>()));
        EXPECT_EQ(seconds((*video)["start_time"]), 0.0);
        EXPECT_NEAR(seconds((*video)["duration"]),
                    double(served["sampleCount"].get<int64_t>()) * scale / rate, 1e-6);

        const json& servedAudio = view["audio"];
        const json* audio = streamOf(probed, "audio");
        ASSERT_EQ(audio != nullptr, servedAudio.is_object());
        if (audio) {
            const std::string audioFormat = servedAudio["formatHex"];
            const uint32_t tag = little(audioFormat, 0, 2);
            const uint32_t bits = little(audioFormat, 14, 2);
            EXPECT_EQ((*audio)["codec_name"], tag == 0x55  ? "mp3"
                                              : bits == 16 ? "pcm_s16le"
                                                           : "pcm_u8");
            EXPECT_EQ((*audio)["channels"], little(audioFormat, 2, 2));
            EXPECT_EQ((*audio)["sample_rate"], std::to_string(little(audioFormat, 4, 4)));
            EXPECT_EQ(seconds((*audio)["start_time"]), 0.0);
            if (tag == 0x55) {
                EXPECT_EQ((*audio)["nb_frames"],
                          std::to_string(servedAudio["sampleCount"].get<int64_t>()));
            }
        }

        // The packets: video ones are the non-empty samples, each at its
        // sample's time; in file order no packet is late by more than a period.
        std::vector<std::pair<int64_t, const json*>> inFileOrder;
        std::vector<const json*> videoPackets;
        size_t audioPackets = 0;
        for (const json& packet : probed["packets"]) {
            inFileOrder.emplace_back(std::stoll(packet["pos"].get<std::string>()), &packet);
            if (packet["codec_type"] == "video") videoPackets.push_back(&packet);
            if (packet["codec_type"] == "audio") ++audioPackets;
        }
        std::vector<int64_t> nonEmpty;
        for (size_t i = 0; i < served["frames"].size(); ++i)
            if (served["frames"][i][2] != 0) nonEmpty.push_back(int64_t(i));
        ASSERT_EQ(videoPackets.size(), nonEmpty.size());
        for (size_t i = 0; i < nonEmpty.size(); ++i) {
            const json& frame = served["frames"][size_t(nonEmpty[i])];
            const json& packet = *videoPackets[i];
            EXPECT_EQ(packet["size"], std::to_string(frame[2].get<int64_t>())) << i;
            EXPECT_EQ(packet["flags"].get<std::string>()[0] == 'K', frame[0] == "K") << i;
            EXPECT_EQ(packet["pts"], nonEmpty[i]) << "packet " << i << " is at its sample's time";
        }
        if (audio && little(servedAudio["formatHex"], 0, 2) == 0x55) {
            EXPECT_EQ(audioPackets, servedAudio["sampleCount"].get<size_t>());
        }

        std::sort(inFileOrder.begin(), inFileOrder.end());
        const double period = double(scale) / rate;
        double latest = 0;
        for (const auto& [position, packet] : inFileOrder) {
            const double start = seconds((*packet)["pts_time"]);
            EXPECT_GE(start, latest - period - 1e-9) << "the packet at " << position;
            latest = std::max(latest, start);
        }
    }
}

// The frame hashes of ffmpeg's decoding, frame by frame.
std::vector<std::string> frameHashes(const fs::path& file) {
    const ProgramRun run =
        runProgram(Ffmpeg, {"-v", "error", "-i", file.string(), "-map", "0:v", "-fps_mode",
                            "passthrough", "-pix_fmt", "yuv420p", "-f", "framemd5", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> hashes;
    std::stringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

std::string decodedAudio(const fs::path& file) {
    const ProgramRun run =
        runProgram(Ffmpeg, {"-v", "error", "-i", file.string(), "-map", "0:a", "-f", "s16le", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Decoded video is unchanged frame for frame (the empty frames, which repeat
// the one before, are no frames of their own to a decoder), and decoded MP3
// audio is the FLV's decoded audio.
TEST(ConvertDecode, VideoFramesAndMp3AudioDecodeAsFromTheFlv) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    for (const fs::path& flv : servedFiles()) {
        SCOPED_TRACE(flv.filename().string());
        const fs::path avi = folder / (flv.stem().string() + ".avi");
        ASSERT_EQ(corvalin({"convert", flv.string(), avi.string()}).status, 0);
        const std::vector<std::string> fromAvi = frameHashes(avi);
        EXPECT_GT(fromAvi.size(), 0u);
        EXPECT_EQ(fromAvi, frameHashes(flv));
        if (pluginView(flv)["audio"].is_object()) {
            const std::string audio = decodedAudio(avi);
            EXPECT_GT(audio.size(), 0u);
            EXPECT_TRUE(audio == decodedAudio(flv)) << "the decoded audio differs";
        }
    }
}

// Screen video is served, and converts: as FSV1, the code ffmpeg's AVI reader
// knows it by, whose frames decode from the AVI file as from the FLV file
// (compared in the RGB they decode to); Screen video 2 as FSV2, which no
// reader knows, its frames byte for byte.
TEST(ConvertDecode, ScreenVideoConvertsAndItsFramesDecode) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const struct {
        const char* codec;
        const char* fourCc;
    } cases[] = {{"flashsv", "FSV1"}, {"flashsv2", "FSV2"}};
    auto probed = [](const fs::path& file, const char* entries) {
        const ProgramRun run =
            runProgram(Ffprobe, {"-v", "error", "-select_streams", "v", "-show_entries", entries,
                                 "-show_data_hash", "md5", "-of", "csv=p=0", file.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    auto pictures = [](const fs::path& file) {
        return runProgram(Ffmpeg, {"-v", "error", "-i", file.string(), "-map", "0:v", "-fps_mode",
                                   "passthrough", "-pix_fmt", "rgb24", "-f", "framemd5", "-"})
            .out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const fs::path flv = folder / (std::string(c.codec) + ".flv");
        const ProgramRun made = runProgram(
            Ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=97x65:rate=10:duration=2",
                     "-c:v", c.codec, "-g", "4", flv.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        const fs::path avi = folder / (std::string(c.codec) + ".avi");
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("video only"), std::string::npos) << run.out;
        EXPECT_EQ(probed(avi, "stream=codec_tag_string"), std::string(c.fourCc) + "\n");
        EXPECT_EQ(probed(avi, "stream=width,height"), probed(flv, "stream=width,height"));
        // The packets' bytes, as the FLV file holds them.
        EXPECT_EQ(probed(avi, "packet=size,data_hash"), probed(flv, "packet=size,data_hash"));
        if (std::string(c.fourCc) == "FSV1") {
            const std::string fromAvi = pictures(avi);
            std::stringstream lines(fromAvi);
            int decoded = 0;
            for (std::string line; std::getline(lines, line);) decoded += !line.starts_with("#");
            EXPECT_EQ(decoded, 20) << "every frame decodes";
            EXPECT_EQ(fromAvi, pictures(flv));
        }
    }
}

// --- what the file holds reaches the AVI file ------------------------------

// A tone encoded by ffmpeg at kbps kbit/s as a raw MP3 stream, optionally
// behind the ID3v2 tag ffmpeg writes in front of it; no Xing frame.
fs::path encodedMp3(const TempFolder& folder, int sampleRate, int channels, double duration,
                    bool id3, int kbps = 64) {
    const fs::path out = folder / ("tone-" + std::to_string(sampleRate) + "-" +
                                   std::to_string(channels) + "-" + std::to_string(duration) + "-" +
                                   std::to_string(kbps) + (id3 ? "-id3" : "") + ".mp3");
    const ProgramRun run =
        runProgram(Ffmpeg, {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=" + std::to_string(sampleRate) +
                                ":duration=" + std::to_string(duration),
                            "-ac",
                            std::to_string(channels),
                            "-c:a",
                            "libmp3lame",
                            "-b:a",
                            std::to_string(kbps) + "k",
                            "-write_xing",
                            "0",
                            "-id3v2_version",
                            id3 ? "4" : "0",
                            "-f",
                            "mp3",
                            out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return out;
}

// The lengths of the Layer III frames that follow one another in stream,
// read from their headers.
std::vector<size_t> frameLengths(const Bytes& stream) {
    std::vector<size_t> lengths;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const size_t length = mp3FrameLengthOf(stream.data() + at);
        if (length == 0 || at + length > stream.size()) break;
        lengths.push_back(length);
        at += length;
    }
    return lengths;
}

// The first frames of the bundled sample, 40 ms apart, for the picture of a
// file made here; before each, whatever before writes.
void demoVideo(FlvWriter& writer, uint32_t frames,
               const std::function<void(uint32_t frame)>& before = {}) {
    const json view = pluginView(Demo);
    const Bytes demo = fileBytes(Demo);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const json& served = view["video"]["frames"][frame];
        if (served[2] == 0) continue;
        const int64_t position = served[1];
        const int64_t size = served[2];
        if (before) before(frame);
        // The flags byte lies just before the payload the plug-in serves.
        writer.tag(TagTypeVideo, frame * 40,
                   Bytes(demo.begin() + position - 1, demo.begin() + position + size));
    }
}

// MP3 that a writer cut every 1000 bytes, and MP3 behind an ID3v2 tag, reach
// the AVI file whole: ffmpeg decodes it to the sound it decodes from the MP3
// stream itself. Of the file cut by size, ffmpeg's reading of the FLV file
// gives that sound too. (Of the one with the ID3v2 tag it loses the first
// frame.)
TEST(ConvertDecode, Mp3CutByTagSizeOrBehindAnId3TagDecodesWhole) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const fs::path plain = encodedMp3(folder, 44100, 2, 2, false);
    const fs::path tagged = encodedMp3(folder, 44100, 2, 2, true);
    const std::string sound = decodedAudio(plain);
    ASSERT_EQ(decodedAudio(tagged), sound);
    const Bytes stream = fileBytes(plain);
    const Bytes taggedStream = fileBytes(tagged);
    ASSERT_EQ(Bytes(taggedStream.begin(), taggedStream.begin() + 3), (Bytes{'I', 'D', '3'}));
    const struct {
        const char* name;
        Bytes stream;
        size_t every;
        bool flvDecodesWhole;
    } cases[] = {{"cut every 1000 bytes", stream, 1000, true},
                 {"an ID3v2 tag in front", taggedStream, taggedStream.size(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlvWriter writer;
        writer.header(1, 9, 4);
        for (size_t at = 0; at < c.stream.size(); at += c.every)
            writer.audioTag(uint32_t(at * 8 / 64), audioFlags(2, 3, true, true),
                            Bytes(c.stream.begin() + at,
                                  c.stream.begin() + std::min(at + c.every, c.stream.size())));
        const fs::path flv = folder / "in.flv";
        const fs::path avi = folder / "out.avi";
        FlvWriter().raw(writer.bytes()).writeTo(flv);
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string(), "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string fromAvi = decodedAudio(avi);
        EXPECT_TRUE(fromAvi == sound) << fromAvi.size() << " bytes decoded from the AVI file, "
                                      << sound.size() << " from the MP3 stream";
        if (c.flvDecodesWhole) {
            EXPECT_TRUE(decodedAudio(flv) == sound);
        }
    }
}

// The hashes of ffmpeg's decoding of file's sound, frame by frame.
std::vector<std::string> audioFrameHashes(const fs::path& file) {
    const ProgramRun run = runProgram(
        Ffmpeg, {"-v", "quiet", "-i", file.string(), "-map", "0:a", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::stringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// Encoded streams damaged as files in archives are: a tag zeroed in the
// middle, as a partial download leaves it; two MP3 files joined with the
// second one's ID3v2 tag between them; an ID3v2 tag right after a frame cut
// across two tags. The AVI file holds every frame but those the damage
// touches and decodes to the sound ffmpeg decodes from just those frames.
// ffmpeg's own reading of the FLV file gives the same sound before the
// damage and, once its decoder has settled again, after it. (On the main
// line before the frames were found again, the editor got 28, 40 and 100 of
// these frames.)
TEST(ConvertDecode, Mp3AfterALossOrAnId3TagInTheMiddleKeepsTheOtherFrames) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const auto framesOf = [](const Bytes& stream) {
        std::vector<Bytes> frames;
        size_t at = 0;
        for (size_t length : frameLengths(stream)) {
            frames.emplace_back(stream.begin() + at, stream.begin() + at + length);
            at += length;
        }
        return frames;
    };
    const auto joined = [](const std::vector<Bytes>& frames, size_t from, size_t to) {
        Bytes out;
        for (size_t i = from; i < to; ++i)
            out.insert(out.end(), frames[i].begin(), frames[i].end());
        return out;
    };
    const std::vector<Bytes> twoSeconds =
        framesOf(fileBytes(encodedMp3(folder, 44100, 2, 2, false, 128)));
    ASSERT_EQ(twoSeconds.size(), 78u);
    std::vector<Bytes> long2000 = framesOf(fileBytes(encodedMp3(folder, 44100, 2, 53, false, 128)));
    ASSERT_GE(long2000.size(), 2000u);
    long2000.resize(2000);
    // The tag ffmpeg writes in front of an MP3 file.
    const Bytes tagged = fileBytes(encodedMp3(folder, 44100, 2, 2, true, 128));
    const size_t id3Size = 10 + (size_t(tagged[6]) << 21 | size_t(tagged[7]) << 14 |
                                 size_t(tagged[8]) << 7 | size_t(tagged[9]));
    const Bytes fileId3(tagged.begin(), tagged.begin() + id3Size);

    std::vector<Bytes> zeroed = cutEvery(joined(twoSeconds, 0, 78), 1000);
    std::fill(zeroed[12].begin(), zeroed[12].end(), 0);
    const struct {
        const char* name;
        const std::vector<Bytes>& frames;
        std::vector<Bytes> payloads;
        size_t damagedFrom, damagedTo;  // the frames the damage touches or follows
        size_t lost;                    // how many of them from damagedFrom on
    } cases[] = {
        {"a tag zeroed in the middle", twoSeconds, zeroed, 28, 32, 4},
        {"two MP3 files joined", twoSeconds,
         cutEvery(concat({joined(twoSeconds, 0, 41), fileId3, joined(twoSeconds, 41, 78)}), 1000),
         41, 41, 0},
        {"an ID3v2 tag after a frame cut across tags", long2000,
         cutEvery(concat({joined(long2000, 0, 101), id3v2Tag(300), joined(long2000, 101, 2000)}),
                  1024),
         101, 101, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlvWriter writer;
        writer.header(1, 9, 4);
        uint32_t time = 0;
        for (const Bytes& payload : c.payloads) {
            writer.audioTag(time, audioFlags(2, 3, true, true), payload);
            time += uint32_t(payload.size() * 8 / 128);
        }
        const fs::path flv = folder / "in.flv";
        const fs::path avi = folder / "out.avi";
        const fs::path left = folder / "left.mp3";
        FlvWriter().raw(writer.bytes()).writeTo(flv);
        FlvWriter()
            .raw(concat({joined(c.frames, 0, c.damagedFrom),
                         joined(c.frames, c.damagedFrom + c.lost, c.frames.size())}))
            .writeTo(left);
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string(), "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json probed = probe(avi);
        ASSERT_NE(streamOf(probed, "audio"), nullptr);
        size_t packets = 0;
        for (const json& packet : probed["packets"]) packets += packet["codec_type"] == "audio";
        EXPECT_EQ(packets, c.frames.size() - c.lost);
        EXPECT_TRUE(decodedAudio(avi) == decodedAudio(left));

        const std::vector<std::string> fromAvi = audioFrameHashes(avi);
        const std::vector<std::string> fromFlv = audioFrameHashes(flv);
        ASSERT_EQ(fromAvi.size(), c.frames.size() - c.lost);
        constexpr size_t Settling = 5;
        const size_t after = c.frames.size() - c.damagedTo - Settling;
        ASSERT_GE(fromFlv.size(), c.damagedFrom + after);
        EXPECT_TRUE(std::equal(fromAvi.begin(), fromAvi.begin() + c.damagedFrom, fromFlv.begin()));
        EXPECT_TRUE(std::equal(fromAvi.end() - after, fromAvi.end(), fromFlv.end() - after));
    }
}

// MP3 at a rate the flags cannot say, or with channels they do not say,
// plays at its own rate: the AVI file's sound lasts as long as its picture.
TEST(ConvertDecode, Mp3AtARateTheFlagsCannotSayLastsAsLongAsTheVideo) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const struct {
        int sampleRate;
        int channels;
        uint8_t flags;  // what writers put: the nearest rate code
    } cases[] = {{48000, 2, audioFlags(2, 3, true, true)},
                 {32000, 2, audioFlags(2, 3, true, true)},
                 {24000, 2, audioFlags(2, 2, true, true)},
                 {44100, 1, audioFlags(2, 3, true, true)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sampleRate) + " Hz, " + std::to_string(c.channels));
        // 40 pictures at 25 fps, and 1.6 s of sound in tags of one frame.
        FlvWriter writer;
        writer.header(1, 9, 5);
        demoVideo(writer, 40);
        const Bytes stream = fileBytes(encodedMp3(folder, c.sampleRate, c.channels, 1.6, false));
        const double frameMs = (c.sampleRate >= 32000 ? 1152.0 : 576.0) * 1000 / c.sampleRate;
        size_t at = 0;
        uint32_t frame = 0;
        for (size_t length : frameLengths(stream)) {
            writer.audioTag(uint32_t(frame++ * frameMs), c.flags,
                            Bytes(stream.begin() + at, stream.begin() + at + length));
            at += length;
        }
        ASSERT_EQ(at, stream.size());
        const fs::path flv = folder / "in.flv";
        const fs::path avi = folder / "out.avi";
        FlvWriter().raw(writer.bytes()).writeTo(flv);
        const json view = pluginView(flv);
        EXPECT_EQ(little(view["audio"]["formatHex"], 4, 4), uint32_t(c.sampleRate));
        EXPECT_EQ(little(view["audio"]["formatHex"], 2, 2), uint32_t(c.channels));
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string(), "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json probed = probe(avi);
        const json* video = streamOf(probed, "video");
        const json* audio = streamOf(probed, "audio");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ((*audio)["sample_rate"], std::to_string(c.sampleRate));
        EXPECT_EQ((*audio)["channels"], c.channels);
        // Within an MP3 frame and a picture of each other (the encoder pads
        // the sound to whole frames).
        EXPECT_NEAR(seconds((*audio)["duration"]), seconds((*video)["duration"]), 0.08);
    }
}

// A command frame (a streaming server's seek marker) is a zero-length chunk:
// the decoder is never handed its byte of command, and the pictures decode
// as they do from the FLV file.
TEST(ConvertDecode, CommandFramesBecomeZeroLengthChunksAndDecodeCleanly) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    FlvWriter writer;
    writer.header(1, 9, 1);
    // A seek marker before every tenth picture, at its time.
    demoVideo(writer, 40, [&](uint32_t frame) {
        if (frame % 10 == 0) writer.videoTag(frame * 40, videoFlags(5, 2), Bytes{0x00});
    });
    const fs::path flv = folder / "seek-markers.flv";
    const fs::path avi = folder / "seek-markers.avi";
    FlvWriter().raw(writer.bytes()).writeTo(flv);
    const json index = pluginView(flv);
    for (const json& frame : index["video"]["frames"])
        EXPECT_NE(frame[2], 1) << "a command frame served as a picture";
    ASSERT_EQ(corvalin({"convert", flv.string(), avi.string()}).status, 0);
    const ProgramRun decoded =
        runProgram(Ffmpeg, {"-v", "error", "-i", avi.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "") << "ffmpeg reports errors decoding the AVI file";
    EXPECT_EQ(frameHashes(avi), frameHashes(flv));
}

// The key frames as a reader that honours the main header's flags sees them:
// with AVIF_TRUSTCKTYPE (0x800) it takes them from the chunk type, where
// "##db" (an uncompressed picture) is a key frame and "##dc" is not, as
// Wine's AVIFile does; otherwise from idx1's key flags.
std::vector<bool> keyFramesAsRead(const Bytes& avi) {
    auto le32 = [&](size_t at) {
        return uint32_t(avi[at]) | uint32_t(avi[at + 1]) << 8 | uint32_t(avi[at + 2]) << 16 |
               uint32_t(avi[at + 3]) << 24;
    };
    auto find = [&](const char* id) {
        const std::string bytes(avi.begin(), avi.end());
        const size_t at = bytes.find(id);
        EXPECT_NE(at, std::string::npos) << id;
        return at == std::string::npos ? avi.size() : at;
    };
    const size_t avih = find("avih");
    if (avih + 24 > avi.size()) return {};
    const bool trustChunkType = (le32(avih + 8 + 12) & 0x800) != 0;
    const size_t idx1 = find("idx1");
    if (idx1 + 8 > avi.size()) return {};
    std::vector<bool> keys;
    const size_t end = idx1 + 8 + le32(idx1 + 4);
    for (size_t entry = idx1 + 8; entry + 16 <= end && entry + 16 <= avi.size(); entry += 16) {
        const std::string type(avi.begin() + long(entry) + 2, avi.begin() + long(entry) + 4);
        if (avi[entry] != '0' || avi[entry + 1] != '0' || (type != "dc" && type != "db")) continue;
        keys.push_back(trustChunkType ? type == "db" : (le32(entry + 4) & 0x10) != 0);
    }
    return keys;
}

// Readers that honour the main header's flags find every key frame the
// plug-in marks, not only the first.
TEST(ConvertOutput, EveryKeyFrameIsOneToAReaderThatHonoursTheFlags) {
    TempFolder folder;
    const fs::path avi = folder / "demo.avi";
    ASSERT_EQ(corvalin({"convert", Demo.string(), avi.string()}).status, 0);
    const json view = pluginView(Demo);
    std::vector<bool> served;
    for (const json& frame : view["video"]["frames"]) served.push_back(frame[0] == "K");
    ASSERT_GT(std::count(served.begin(), served.end(), true), 1);
    EXPECT_EQ(keyFramesAsRead(fileBytes(avi)), served);
}

// The tags found again after a damaged picture header reach the outputs like
// any others: the AVI file's video and extract's are the undamaged file's
// without that one picture, byte for byte, and the sound is all there.
TEST(ConvertDecode, TheTagsFoundAgainAfterADamagedHeaderAreAllThere) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const Bytes whole = fileBytes(Demo);
    // The first picture a quarter of the way in, and its payload.
    const auto dataSizeAt = [&](uint64_t at) {
        return uint64_t(whole[at + 1]) << 16 | uint64_t(whole[at + 2]) << 8 | whole[at + 3];
    };
    uint64_t tag = 13;
    while (tag < whole.size() / 4 || whole[tag] != TagTypeVideo) tag += 15 + dataSizeAt(tag);
    const uint64_t dataSize = dataSizeAt(tag);
    const std::string lost(whole.begin() + std::ptrdiff_t(tag + 12),
                           whole.begin() + std::ptrdiff_t(tag + 11 + dataSize));
    // Each output to a name of its own.
    int outputs = 0;
    const auto extract = [&](const fs::path& flv, const char* stream, const char* extension) {
        const fs::path out = folder / (std::to_string(++outputs) + extension);
        EXPECT_EQ(corvalin({"extract", flv.string(), stream, out.string()}).status, 0);
        return readWholeFile(out);
    };
    const std::string wholeVideo = extract(Demo, "--video", ".raw");
    const std::string wholeSound = extract(Demo, "--audio", ".mp3");
    const size_t at = wholeVideo.find(lost);
    ASSERT_NE(at, std::string::npos);
    const std::string withoutLost = wholeVideo.substr(0, at) + wholeVideo.substr(at + lost.size());
    for (const HeaderDamage damage :
         {HeaderDamage::ZeroBytesOverHead, HeaderDamage::SizeHighByteFlipped}) {
        SCOPED_TRACE(int(damage));
        Bytes damaged = whole;
        damageTagHeader(damaged, tag, damage);
        const fs::path flv = folder / (std::to_string(int(damage)) + ".flv");
        const fs::path avi = folder / (std::to_string(int(damage)) + ".avi");
        FlvWriter().raw(damaged).writeTo(flv);
        EXPECT_TRUE(extract(flv, "--video", ".raw") == withoutLost);
        EXPECT_TRUE(extract(flv, "--audio", ".mp3") == wholeSound);
        ASSERT_EQ(corvalin({"convert", flv.string(), avi.string()}).status, 0);
        const ProgramRun fromAvi = runProgram(Ffmpeg, {"-v", "error", "-i", avi.string(), "-map",
                                                       "0:v", "-c", "copy", "-f", "data", "-"});
        ASSERT_EQ(fromAvi.status, 0) << fromAvi.err;
        EXPECT_TRUE(fromAvi.out == withoutLost)
            << fromAvi.out.size() << " bytes of video in the AVI file, " << withoutLost.size()
            << " expected";
    }
}

// PCM goes into the AVI file byte for byte as extract writes it to a WAV file,
// 16-bit from the test writer and 8-bit as ffmpeg writes it to FLV.
TEST(ConvertDecode, PcmBytesAreWhatExtractGives) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const fs::path written = folder / "h263-pcm16.flv";
    FlvWriter writer;
    writer.raw(h263WithPcm()).writeTo(written);
    const fs::path encoded = folder / "h263-pcm8.flv";
    ASSERT_EQ(
        runProgram(Ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=25",
                            "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=22050", "-t", "2",
                            "-c:v", "flv", "-c:a", "pcm_u8", "-ac", "1", encoded.string()})
            .status,
        0);
    for (const fs::path& flv : {written, encoded}) {
        SCOPED_TRACE(flv.filename().string());
        const fs::path avi = folder / (flv.stem().string() + ".avi");
        const fs::path wav = folder / (flv.stem().string() + ".wav");
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(corvalin({"extract", flv.string(), "--audio", wav.string()}).status, 0);
        const std::string fromWav = readWholeFile(wav).substr(44);
        const ProgramRun fromAvi = runProgram(Ffmpeg, {"-v", "error", "-i", avi.string(), "-map",
                                                       "0:a", "-c", "copy", "-f", "data", "-"});
        ASSERT_EQ(fromAvi.status, 0) << fromAvi.err;
        EXPECT_GT(fromAvi.out.size(), 0u);
        // The WAV file pads an odd length with a byte of its own.
        EXPECT_TRUE(fromAvi.out == fromWav.substr(0, fromAvi.out.size()) &&
                    fromWav.size() - fromAvi.out.size() <= 1)
            << fromAvi.out.size() << " bytes from the AVI file, " << fromWav.size()
            << " from the WAV file";
        EXPECT_EQ(frameHashes(avi), frameHashes(flv));
    }
}

// --- warnings --------------------------------------------------------------

// H.263 frames whose size code is 7, which names no size, and none a key
// frame; or frames of a custom size 0 wide.
Bytes withoutPictureSize(bool customZeroWidth) {
    Bytes picture = h263Picture(352, 288, 200);
    if (customZeroWidth) {
        picture = h263Picture(0, 16, 200);
    } else {
        picture[3] |= 0x03;  // the size code's bits 30..32: 010 becomes 111
        picture[4] |= 0x80;
    }
    FlvWriter writer;
    writer.header(1, 9, 1);
    for (uint32_t frame = 0; frame < 25; ++frame)
        writer.videoTag(frame * 40, videoFlags(2, 2), picture);
    return writer.bytes();
}

// A video the plug-in serves without a picture size is still converted and
// extracted, with a warning that says what decoders will make of it.
TEST(ConvertWarnings, AVideoWithoutAPictureSizeIsNamed) {
    TempFolder folder;
    for (const bool zeroWidth : {false, true}) {
        const std::string size = zeroWidth ? "0x16" : "0x0";
        SCOPED_TRACE(size);
        const std::string flv = (folder / ("no-size-" + size + ".flv")).string();
        FlvWriter writer;
        writer.raw(withoutPictureSize(zeroWidth)).writeTo(flv);
        const json view = pluginView(flv);
        ASSERT_EQ(std::to_string(view["video"]["width"].get<int>()) + "x" +
                      std::to_string(view["video"]["height"].get<int>()),
                  size);

        const std::string avi = (folder / ("out-" + size + ".avi")).string();
        const ProgramRun converted = corvalin({"convert", flv, avi});
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.err, "corvalin: " + flv +
                                     ": warning: the picture size was not found in the video; "
                                     "the AVI says " +
                                     size + ", which most decoders refuse\n");
        EXPECT_TRUE(fs::exists(avi));

        const std::string raw = (folder / ("out-" + size + ".raw")).string();
        const ProgramRun extracted = corvalin({"extract", flv, "--video", raw});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(extracted.err, "corvalin: " + flv +
                                     ": warning: the picture size was not found in the video; "
                                     "the plug-in serves it as " +
                                     size + ", which most decoders refuse\n");
        EXPECT_EQ(fs::file_size(raw), 25u * 200);
    }
    // A video of a size draws no such warning.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"convert", Demo.string(), (folder / "demo.avi").string()},
          {"extract", Demo.string(), "--video", (folder / "demo.raw").string()}}) {
        const ProgramRun run = corvalin(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// --- failures --------------------------------------------------------------

TEST(ConvertFailures, RefusesWithAReasonAndLeavesNothingBehind) {
    TempFolder folder;
    const std::string demo = (folder / "demo.flv").string();
    fs::copy_file(Demo, demo);
    const std::string notFlv = (folder / "not.flv").string();
    std::ofstream(notFlv) << "RIFF....AVI LIST";
    const std::string existing = (folder / "existing.avi").string();
    std::ofstream(existing) << "old";
    fs::create_symlink(demo, folder / "link.flv");
    fs::create_hard_link(demo, folder / "hard.flv");
    fs::create_directory(folder / "a folder");
    const std::string noFolder = (folder / "missing" / "out.avi").string();
    const std::string out = (folder / "out.avi").string();
    const std::string dotted = (folder.path() / "." / "demo.flv").string();

    // IN and OUT name files in the folder.
    const std::vector<FailureCase> cases = {
        {"not an FLV file", {notFlv, out}, "do not match the signature"},
        {"a missing input",
         {(folder / "none.flv").string(), out},
         "none.flv: No such file or directory"},
        {"an existing output", {demo, existing}, "exists; give --force to replace it"},
        {"the input itself", {demo, demo, "--force"}, "is the input file"},
        {"the input by another path", {demo, dotted, "--force"}, "is the input file"},
        {"the input through a link",
         {demo, (folder / "link.flv").string(), "--force"},
         "is the input file"},
        {"the input through a hard link",
         {demo, (folder / "hard.flv").string(), "--force"},
         "is the input file"},
        {"a folder", {demo, (folder / "a folder").string(), "--force"}, "is a folder"},
        {"a folder that is not there", {demo, noFolder}, "cannot write a file in"},
        {"video that an AVI file cannot carry",
         {"--plugin", FAKE_MODULE_NO_FOURCC, demo, out},
         "nothing to convert"},
        {"a read that fails",
         {"--plugin", FAKE_MODULE_FAILING_READ, demo, out},
         "video sample 1: a buffer of the size it asked for was refused"},
    };
    const std::set<std::string> before = folder.names();
    expectFailuresLeaveNothing(Program, "convert", cases, folder, {existing, demo});

    // The video the fake module serves is named in a warning first.
    const ProgramRun warned = corvalin({"convert", "--plugin", FAKE_MODULE_NO_FOURCC, demo, out});
    EXPECT_EQ(warned.err,
              "corvalin: " + demo +
                  ": warning: the video is left out: its format names no four-character code "
                  "(compression 0x00000000), so its frames are not pictures an AVI file can "
                  "carry\ncorvalin: " +
                  demo +
                  ": nothing to convert: the plug-in serves no video or audio stream that an AVI "
                  "file can carry\n");

    // With --force an existing output is replaced.
    const ProgramRun forced = corvalin({"convert", demo, existing, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readWholeFile(existing).substr(0, 4), "RIFF");
    EXPECT_EQ(folder.names(), before);

    // A name near the longest a folder entry may have is written too.
    const fs::path longest = folder / (std::string(250, 'n') + ".avi");
    const ProgramRun longRun = corvalin({"convert", demo, longest.string()});
    EXPECT_EQ(longRun.status, 0) << longRun.err;
    EXPECT_TRUE(fs::exists(longest));
    fs::remove(longest);
    EXPECT_EQ(folder.names(), before);
}

// The input cut short or written over in the middle of the reads, by a
// module that does it after the third frame and serves its frames all the
// same, as the plug-in zero-fills what the file no longer holds: convert and
// extract fail with what changed, and leave neither the output nor its
// temporary file.
TEST(ConvertFailures, AnInputThatChangesWhileItIsReadLeavesNothing) {
    const uintmax_t size = fs::file_size(Demo);
    struct Case {
        const char* name;
        const char* module;
        uintmax_t sizeNow;
    };
    const Case cases[] = {
        {"cut short", FAKE_MODULE_INPUT_CUT, size / 2},
        {"written over", FAKE_MODULE_INPUT_WRITTEN_OVER, size},
    };
    for (const Case& c : cases) {
        for (const char* command : {"convert", "extract"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            TempFolder folder;
            const std::string in = (folder / "in.flv").string();
            fs::copy_file(Demo, in);
            const std::string out = (folder / "out").string();
            const ProgramRun run =
                std::string(command) == "convert"
                    ? corvalin({"convert", "--plugin", c.module, in, out})
                    : corvalin({"extract", "--plugin", c.module, in, "--video", out});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "corvalin: " + in + " changed while it was read (" +
                                   std::to_string(size) + " bytes at the start, " +
                                   std::to_string(c.sizeNow) + " now); " + out +
                                   " was not written\n");
            EXPECT_EQ(folder.names(), std::set<std::string>{"in.flv"});
            EXPECT_EQ(fs::file_size(in), c.sizeNow) << "the module changed the input";
        }
    }
}

// An OUT that is a symbolic link is written through, as cp and shell
// redirection write it: the file it points at is replaced in its own folder,
// and the link stays. (A link to the input is refused, above.)
TEST(ConvertOutput, ASymbolicLinkIsWrittenThrough) {
    TempFolder folder;
    const fs::path direct = folder / "direct.avi";
    ASSERT_EQ(corvalin({"convert", Demo.string(), direct.string()}).status, 0);
    const Bytes expected = fileBytes(direct);
    fs::remove(direct);
    fs::create_directory(folder / "disk");
    std::ofstream(folder / "disk" / "target.avi") << "old";
    fs::create_symlink(fs::path("disk") / "target.avi", folder / "link.avi");
    fs::create_symlink("link.avi", folder / "chain.avi");
    fs::create_symlink(folder / "disk" / "new.avi", folder / "dangling.avi");
    const std::set<std::string> links{"chain.avi", "dangling.avi", "disk", "link.avi"};
    struct Case {
        const char* link;
        const char* target;  // in disk/
    };
    for (const Case c : {Case{"link.avi", "target.avi"},
                         {"chain.avi", "target.avi"},
                         {"dangling.avi", "new.avi"}}) {
        SCOPED_TRACE(c.link);
        const fs::path link = folder / c.link;
        const ProgramRun run = corvalin({"convert", Demo.string(), link.string(), "--force"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fileBytes(folder / "disk" / c.target), expected);
        EXPECT_EQ(folder.names(), links);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "disk"), fs::directory_iterator()),
                  std::string(c.target) == "target.avi" ? 1 : 2)
            << "no temporary file left beside the target";
        fs::remove(folder / "disk" / c.target);
        std::ofstream(folder / "disk" / "target.avi") << "old";
    }
    // extract writes through a link the same way.
    const ProgramRun extracted =
        corvalin({"extract", Demo.string(), "--audio", (folder / "link.avi").string(), "--force"});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.avi"));
    const std::vector<uint32_t> frames = pluginView(Demo)["audio"]["frames"];
    EXPECT_EQ(fs::file_size(folder / "disk" / "target.avi"),
              std::accumulate(frames.begin(), frames.end(), uintmax_t(0)));
    EXPECT_EQ(folder.names(), links);
    EXPECT_EQ(fs::directory_iterator(folder / "disk")->path().filename(), "target.avi");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "disk"), fs::directory_iterator()), 1);
}

// A file that gives the editor nothing is named with the cause, as doctor
// names it: its codecs, or what in its structure hides its tags.
TEST(ConvertFailures, NothingToConvertSaysWhy) {
    TempFolder folder;
    const Bytes h264 = {1, 0, 0, 0, 0, 0, 0, 0x10, 0x65};  // an AVC NAL unit
    auto streams = [&](int videoCodec, int soundFormat, const Bytes& firstSound = {}) {
        FlvWriter w;
        w.header(1, 9, uint8_t((videoCodec ? 1 : 0) | (soundFormat ? 4 : 0)));
        if (!firstSound.empty())
            w.audioTag(0, audioFlags(uint8_t(soundFormat), 3, true, false), firstSound);
        for (uint32_t i = 0; i < 5; ++i) {
            if (videoCodec)
                w.videoTag(i * 40, videoFlags(i == 0 ? 1 : 2, uint8_t(videoCodec)), h264);
            if (soundFormat)
                w.audioTag(i * 40, audioFlags(uint8_t(soundFormat), 3, true, true), Bytes(40, 1));
        }
        return w.bytes();
    };
    Bytes offsetPastTheEnd = streams(2, 2);
    offsetPastTheEnd[6] = 0x10;  // the data offset, big-endian at 5: 0x100009
    auto head = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* cause;
    } const cases[] = {
        {"H.264 and AAC", streams(7, 10),
         "its video is H.264 (codec 7) and its audio AAC (sound format 10), which the plug-in "
         "does not serve"},
        {"JPEG video alone", streams(1, 0),
         "its video is JPEG (codec 1), which the plug-in does not serve, and it has no audio"},
        {"Speex alone, whose header the decoder refuses",
         streams(0, 11, speexHeaderPacket(16000, 3, 1)),
         "its audio is Speex (sound format 11), whose header (the tag at 0xd) asks for mode 3, "
         "which the decoder does not know (0 narrowband, 1 wideband, 2 ultra-wideband), and it "
         "has no video"},
        {"a file cut inside its header", head(streams(2, 2), 6),
         "the file ends after 6 bytes, inside its 9-byte header; the editor gets nothing from "
         "it"},
        {"a data offset past the end", offsetPastTheEnd,
         "the header's data offset is 1048585, not 9: the editor looks for the first tag at "
         "0x10000d, past the end of the file, and finds no video or audio tags; a tag begins "
         "at 0xd, where a data offset of 9 would put it"},
        {"no tags", head(streams(2, 2), 13), "it holds no video or audio tags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = folder / "in.flv";
        FlvWriter().raw(c.bytes).writeTo(in);
        const ProgramRun run = corvalin({"convert", in.string(), (folder / "out.avi").string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "corvalin: " + in.string() + ": nothing to convert: " + c.cause + "\n");
        EXPECT_FALSE(fs::exists(folder / "out.avi"));
    }

    // A file that cannot be read says why, the way every other message does.
    fs::create_symlink(folder / "gone.flv", folder / "dangling.flv");
    const ProgramRun dangling =
        corvalin({"convert", (folder / "dangling.flv").string(), (folder / "out.avi").string()});
    EXPECT_EQ(dangling.err,
              "corvalin: " + (folder / "dangling.flv").string() + ": No such file or directory\n");
    if (geteuid() != 0) {  // root reads every file
        const fs::path locked = folder / "locked.flv";
        fs::copy_file(Demo, locked);
        fs::permissions(locked, fs::perms::none);
        const ProgramRun refused =
            corvalin({"convert", locked.string(), (folder / "out.avi").string()});
        EXPECT_EQ(refused.err, "corvalin: " + locked.string() + ": Permission denied\n");
    }
}

// A file that converts without all of what it holds says on its line what
// the AVI file lacks and why, in doctor's words, and still exits 0; the
// batch counts such files and groups them by reason.
TEST(ConvertLosses, TheLineSaysWhatTheAviFileLacksAndWhy) {
    TempFolder folder;
    const fs::path in = folder / "in";
    fs::create_directory(in);
    // The demo's pictures with AAC sound, and H.264 pictures with its MP3.
    const json view = pluginView(Demo);
    const Bytes demo = fileBytes(Demo);
    FlvWriter aac;
    FlvWriter h264;
    aac.header(1, 9, 5);
    h264.header(1, 9, 5);
    for (uint32_t frame = 0; frame < 20; ++frame) {
        const json& served = view["video"]["frames"][frame];
        const int64_t position = served[1];
        const int64_t size = served[2];
        if (size == 0) continue;
        aac.tag(TagTypeVideo, frame * 40,
                Bytes(demo.begin() + position - 1, demo.begin() + position + size));
        aac.audioTag(frame * 40, audioFlags(10, 3, true, true), Bytes{1, 0x21, 0x10, 0x05});
        h264.videoTag(frame * 40, videoFlags(frame == 0 ? 1 : 2, 7), Bytes{1, 0, 0, 0, 0x65});
        h264.audioTag(frame * 40, audioFlags(2, 3, true, true),
                      mp3Frame(MpegVersion::Mpeg1, 128, 44100));
    }
    aac.writeTo(in / "aac.flv");
    h264.writeTo(in / "h264.flv");
    FlvWriter bigEndian;
    bigEndian.header(1, 9, 4);
    const Bytes sine = pcm16Sine(22050, 2, true);
    for (size_t at = 0; at < sine.size(); at += 4096)
        bigEndian.audioTag(
            uint32_t(at * 250 / 44100), audioFlags(0, 3, true, true),
            Bytes(sine.begin() + long(at), sine.begin() + long(std::min(at + 4096, sine.size()))));
    bigEndian.writeTo(in / "pcm-be.flv");
    FlvWriter().raw(Bytes(demo.begin(), demo.end() - 70102)).writeTo(in / "cut.flv");
    fs::copy_file(Demo, in / "whole.flv");

    struct Case {
        const char* name;
        std::string after;  // what the line says after the size
    };
    const Case cases[] = {
        {"aac",
         ", video only: its audio is AAC (sound format 10), which the plug-in does not serve"},
        {"h264", ", audio only: its video is H.264 (codec 7), which the plug-in does not serve"},
        {"pcm-be",
         ", with a loss: the 16-bit PCM sound reads smoother big-endian: the mean step between "
         "neighbouring samples is "},
        {"cut",
         ", with a loss: the file is cut short inside a tag header: it holds only 5 of the "
         "header's 11 bytes; the tag and everything after it are missing (70102 bytes, about "},
        {"whole", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path flv = in / (std::string(c.name) + ".flv");
        const fs::path avi = folder / (std::string(c.name) + ".avi");
        const ProgramRun run = corvalin({"convert", flv.string(), avi.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        char size[32];
        std::snprintf(size, sizeof size, " (%.1f MB)", double(fs::file_size(avi)) / 1e6);
        EXPECT_TRUE(run.out.starts_with("converted " + flv.string() + " -> " + avi.string() + size +
                                        c.after))
            << run.out;
        EXPECT_TRUE(run.out.ends_with("\n")) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }

    const ProgramRun batch = corvalin({"convert", "--to", (folder / "out").string(), in.string()});
    EXPECT_EQ(batch.status, 0) << batch.err;
    const std::string summary = batch.out.substr(batch.out.find("==> summary <==\n"));
    EXPECT_TRUE(summary.starts_with(
        "==> summary <==\n"
        "converted with a loss, by reason:\n"
        "  1 file: video only: its audio is AAC (sound format 10), which the plug-in does not "
        "serve\n    " +
        (in / "aac.flv").string() +
        "\n"
        "  1 file: the file is cut short\n    " +
        (in / "cut.flv").string() +
        "\n"
        "  1 file: audio only: its video is H.264 (codec 7), which the plug-in does not serve\n   "
        " " +
        (in / "h264.flv").string() +
        "\n"
        "  1 file: 16-bit PCM stored big-endian, which the editor plays as loud noise\n    " +
        (in / "pcm-be.flv").string() +
        "\n"
        "bytes written: "))
        << summary;
    EXPECT_TRUE(summary.ends_with(
        "converted: 5 files\nconverted with a loss: 4 files\nskipped: 0 files\nfailed: 0 files\n"))
        << summary;
}

// After a crash the AVI name must hold the whole file or none: the data are
// on the disk before the temporary file is renamed. strace shows the calls
// in the order the program made them.
TEST(ConvertOutput, TheDataAreOnTheDiskBeforeTheRename) {
    const std::string strace = findOnPath("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/deps test installs it)";
    TempFolder folder;
    const fs::path out = folder / "out.avi";
    const fs::path log = folder / "calls.txt";
    // LeakSanitizer cannot work under a tracer; the sanitizers' build runs
    // this test with the leak check off for the program traced.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0";
    // Under the emulator, where this test runs under one, its calls are the
    // program's.
    std::vector<std::string> traced = {
        "-f", "-o", log.string(), "-e", "trace=openat,fsync,fdatasync,rename", "-E", options};
    for (const std::string& word : commandFor(Program, {"convert", Demo.string(), out.string()}))
        traced.push_back(word);
    const ProgramRun run = runProgram(strace, traced);
    if (run.status != 0 && !fs::exists(out))
        GTEST_SKIP() << "the program cannot be traced here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::string temporaryFile;  // the descriptor of the temporary file, as strace shows it
    bool synced = false;
    bool renamed = false;
    std::ifstream calls(log);
    for (std::string line; std::getline(calls, line);) {
        if (line.find(".out.avi.corvalin-") != std::string::npos &&
            line.find("openat(") != std::string::npos && line.find("O_CREAT") != std::string::npos)
            temporaryFile = line.substr(line.rfind("= ") + 2);
        if (!temporaryFile.empty() &&
            (line.find("fsync(" + temporaryFile + ")") != std::string::npos ||
             line.find("fdatasync(" + temporaryFile + ")") != std::string::npos))
            synced = true;
        if (line.find("rename(") != std::string::npos &&
            line.find("\"" + out.string() + "\"") != std::string::npos) {
            EXPECT_TRUE(synced) << "renamed before the data were on the disk: " << line;
            renamed = true;
        }
    }
    EXPECT_FALSE(temporaryFile.empty()) << readWholeFile(log);
    EXPECT_TRUE(renamed) << readWholeFile(log);
}

TEST(ConvertFailures, AnUnwritableFolderIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const ProgramRun run = corvalin({"convert", Demo.string(), (folder / "out.avi").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write a file in " + folder.path().string()), std::string::npos)
        << run.err;
}

// A file of large video frames, so that a conversion takes long enough to be
// interrupted: 3000 frames of 64 KiB.
void writeLargeFlv(const fs::path& path, uint32_t frames, uint32_t frameBytes) {
    std::ofstream out(path, std::ios::binary);
    FlvWriter head;
    head.header(1, 9, 1);
    out.write(reinterpret_cast<const char*>(head.bytes().data()), long(head.size()));
    for (uint32_t i = 0; i < frames; ++i) {
        FlvWriter tag;
        tag.videoTag(i * 40, videoFlags(i % 25 == 0 ? 1 : 2, 2), h263Picture(352, 288, frameBytes));
        out.write(reinterpret_cast<const char*>(tag.bytes().data()), long(tag.size()));
    }
}

// Interrupted or asked to end in the middle, convert leaves neither the
// output nor its temporary file, and ends by the signal; a signal it was
// started to ignore (a hang-up under nohup) leaves the conversion to finish.
TEST(ConvertFailures, ASignalInTheMiddleLeavesNoFile) {
    TempFolder folder;
    const fs::path flv = folder / "large.flv";
    writeLargeFlv(flv, 3000, 64 * 1024);
    const fs::path out = folder / "out.avi";
    struct SignalCase {
        int signalNumber;
        bool ignoredAtStart;
    };
    for (const SignalCase c : {SignalCase{SIGTERM, false}, {SIGINT, false}, {SIGHUP, true}}) {
        SCOPED_TRACE(c.signalNumber);
        const pid_t child = fork();
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            if (c.ignoredAtStart) signal(c.signalNumber, SIG_IGN);
            execProgram(Program, {"convert", flv.string(), out.string(), "--force"});
        }
        ASSERT_GT(child, 0);
        // Wait until the temporary file has data in it.
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : folder.names()) {
                std::error_code ignored;
                if (name.starts_with(".out.avi.") && fs::file_size(folder / name, ignored) > 0 &&
                    !ignored)
                    seen = true;
            }
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(seen) << "the conversion made no temporary file in time";
        kill(child, c.signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ignoredAtStart) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(folder.names(), (std::set<std::string>{"large.flv", "out.avi"}));
            fs::remove(out);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << status;
            EXPECT_EQ(folder.names(), std::set<std::string>{"large.flv"});
        }
    }
}

// A write that fails in the middle (here the file size limit), told to a
// standard error whose reader has gone, ends the program by SIGPIPE: the
// temporary file goes all the same.
TEST(ConvertFailures, AFailureToldToAClosedStandardErrorLeavesNoFile) {
    TempFolder folder;
    const fs::path flv = folder / "large.flv";
    writeLargeFlv(flv, 40, 64 * 1024);
    const fs::path out = folder / "out.avi";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        execProgram(Program, {"convert", flv.string(), out.string()});
    }
    close(pipeEnds[1]);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(folder.names(), std::set<std::string>{"large.flv"});
}

TEST(ConvertUsage, HelpAndWrongUse) {
    const ProgramRun help = corvalin({"help", "convert"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("usage: corvalin convert"), 0u);
    EXPECT_EQ(corvalin({"convert", "--help"}).out, help.out);
    EXPECT_NE(corvalin({"--help"}).out.find("convert IN.flv OUT.avi"), std::string::npos);
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"convert", "a.flv"},
                                                  {"convert", "a.flv", "b.avi", "c.avi"},
                                                  {"index", "a.flv", "--force"}}) {
        const ProgramRun run = corvalin(wrong);
        EXPECT_EQ(run.status, 2) << run.err;
    }

    // A folder where the file belongs, and the two files the other way round
    // (also over an AVI file that exists), are wrong command lines: the
    // advice names --to, or the order, and nothing is written.
    TempFolder folder;
    const fs::path archive = folder / "archive";
    fs::create_directory(archive);
    const fs::path flv = folder / "in.flv";
    fs::copy_file(Demo, flv);
    const fs::path avi = folder / "out.avi";
    const fs::path oldAvi = folder / "old.avi";
    std::ofstream(oldAvi) << "RIFF";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"convert", archive.string(), "avi"},
         "corvalin: " + archive.string() +
             " is a folder; to convert the FLV files in it, name the folder for the AVI files "
             "with --to: corvalin convert --to avi " +
             archive.string() + "\nTry 'corvalin help convert'.\n"},
        {{"convert", avi.string(), flv.string()},
         "corvalin: " + flv.string() + " is an FLV file and " + avi.string() +
             " is not: convert takes the FLV file first, then the AVI file to write: corvalin "
             "convert " +
             flv.string() + " " + avi.string() + "\nTry 'corvalin help convert'.\n"},
        {{"convert", oldAvi.string(), flv.string(), "--force"},
         "corvalin: " + flv.string() + " is an FLV file and " + oldAvi.string() +
             " is not: convert takes the FLV file first, then the AVI file to write: corvalin "
             "convert " +
             flv.string() + " " + oldAvi.string() + "\nTry 'corvalin help convert'.\n"},
    };
    const std::set<std::string> before = folder.names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const ProgramRun run = corvalin(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(fileBytes(flv), fileBytes(Demo));
    }
}

// Off by default (run with --gtest_also_run_disabled_tests): a generated
// file whose AVI passes 4 GiB, read whole by ffprobe with the right packet
// count, through AVIX parts and their indexes.
TEST(ConvertLarge, DISABLED_AnOutputPast4GiBReadsWhole) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const fs::path flv = folder / "huge.flv";
    const uint32_t frames = 4400;
    writeLargeFlv(flv, frames, 1 << 20);
    const fs::path avi = folder / "huge.avi";
    const ProgramRun run = corvalin({"convert", flv.string(), avi.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::file_size(avi), uint64_t(4) << 30);
    fs::remove(flv);
    const ProgramRun probed =
        runProgram(Ffprobe, {"-v", "error", "-count_packets", "-show_entries",
                             "stream=nb_read_packets,nb_frames", "-of", "csv=p=0", avi.string()});
    EXPECT_EQ(probed.status, 0) << probed.err;
    EXPECT_EQ(probed.out, std::to_string(frames) + "," + std::to_string(frames) + "\n");
}

}  // namespace
}  // namespace corvalin::test
