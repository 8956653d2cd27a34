// End-to-end tests of corvalin: the built program run on the bundled sample,
// on FLV files made by the test writer and on the corpus of real files, its
// answers compared with ffprobe's view and with the files' own bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/corvalin_program.h"
#include "cli/failure_cases.h"
#include "cli/run_program.h"
#include "generated/version.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string fnv1a64(const Bytes& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// ffprobe's packets of one kind ("video", "audio") from a corpus view.
struct ProbePacket {
    uint64_t tagPosition;
    uint32_t size;
    bool key;
};

std::vector<ProbePacket> probePackets(const fs::path& probeJson, const std::string& kind) {
    const json view = json::parse(readWholeFile(probeJson));
    std::vector<ProbePacket> packets;
    for (const json& packet : view.at("packets")) {
        if (packet.at("codec_type") != kind) continue;
        packets.push_back({std::stoull(packet.at("pos").get<std::string>()),
                           uint32_t(std::stoul(packet.at("size").get<std::string>())),
                           packet.at("flags").get<std::string>().find('K') != std::string::npos});
    }
    return packets;
}

// An audio tag's payload begins after the 11-byte tag header and the flags byte.
Bytes audioPayloads(const fs::path& flv, const std::vector<ProbePacket>& packets) {
    const Bytes file = fileBytes(flv);
    Bytes joined;
    for (const ProbePacket& packet : packets) {
        const size_t start = packet.tagPosition + 12;
        joined.insert(joined.end(), file.begin() + long(start),
                      file.begin() + long(start + packet.size));
    }
    return joined;
}

#define REQUIRE_CORPUS() \
    if (!fs::is_directory(Corpus)) GTEST_SKIP() << "no corpus at " << Corpus.string()

// --- the report -------------------------------------------------------------

// The demo sample: H.263 320x240 at 25 fps with three dropped frames filled
// (147 tags, 150 entries over 5.96 s), 215459 video bytes, 231 MP3 frames of
// 44100 Hz stereo holding 48274 bytes. ffprobe agrees on all of these.
TEST(CliInfo, PrintsTheDemoReportWithThePlatformsLineBreaks) {
    const ProgramRun run = corvalin({"info", Demo.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "Video\n"
              "\n"
              "Codec: H.263\n"
              "Resolution: 320x240\n"
              "FPS: 25.0000 (24.4966 actual)\n"
              "Bitrate: 287 kbit/s\n"
              "\n"
              "Audio\n"
              "\n"
              "Codec: MP3\n"
              "Sample rate: 44100 Hz\n"
              "Channels: 2\n"
              "Bitrate: 64 kbit/s\n"
              "\n"
              "Max Synch Error: -0.0 ms\n");
}

TEST(CliInfo, ShowsEveryFileInItsOwnBlockAndGoesOnPastAFailure) {
    const std::string missing = (fs::temp_directory_path() / "corvalin-no-such-file.flv").string();
    const ProgramRun run = corvalin({"info", Demo.string(), missing, Demo.string()});
    EXPECT_EQ(run.status, 1);
    const std::string single = corvalin({"info", Demo.string()}).out;
    EXPECT_EQ(run.out, "==> " + Demo.string() + " <==\n" + single + "\n==> " + missing + " <==\n" +
                           "\n==> " + Demo.string() + " <==\n" + single);
    EXPECT_EQ(run.err, "corvalin: " + missing + ": No such file or directory\n");
}

// --- index ------------------------------------------------------------------

// The listing of the demo, every one of its 150 samples, is the checked-in
// text: the empty frames inserted at 50, 51 and 100 among them, and the
// first tag, at 545, whose payload starts after 11 header bytes and the
// flags byte, at 557.
TEST(CliIndex, ListsTheStreamsAndEveryVideoSampleWithTheFilledGaps) {
    const ProgramRun run = corvalin({"index", Demo.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, readWholeFile(ExpectedOutput / "index-demo.txt"));
}

TEST(CliIndex, JsonOfTheDemoCarriesTheFormatsRatesAndReport) {
    const ProgramRun run = corvalin({"index", Demo.string(), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one object on one line";
    const json view = json::parse(run.out);
    EXPECT_EQ(view["path"], Demo.string());
    EXPECT_TRUE(view["error"].is_null());
    const std::string report = view["report"];
    EXPECT_TRUE(report.starts_with("Video\r\n\r\nCodec: H.263\r\n")) << report;
    EXPECT_TRUE(report.ends_with("kbit/s\r\n\r\nMax Synch Error: -0.0 ms")) << report;

    const json& video = view["video"];
    // BITMAPINFOHEADER: size 40, 320 x 240, 1 plane, 24 bits, FLV1, image size 320*240*3.
    EXPECT_EQ(video["formatHex"],
              "28000000"
              "40010000"
              "f0000000"
              "0100"
              "1800"
              "464c5631"
              "00b00400"
              "00000000"
              "00000000"
              "00000000"
              "00000000");
    EXPECT_EQ(video["rate"], json::parse("[149000, 5960]"));
    EXPECT_EQ(video["sampleCount"], 150);
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 240);
    EXPECT_EQ(video["frames"].size(), 150u);
    EXPECT_EQ(video["frames"][50], json::parse(R"(["D", -1, 0])"));

    const json& audio = view["audio"];
    EXPECT_EQ(audio["formatHex"].get<std::string>().substr(0, 4), "5500") << "MPEG Layer III";
    EXPECT_EQ(audio["formatHex"].get<std::string>().size(), 60u);
    EXPECT_EQ(audio["rate"], json::parse("[44100, 1152]"));
    EXPECT_EQ(audio["sampleCount"], 231);
    EXPECT_EQ(audio["streamFlags"], 1);
    ASSERT_EQ(audio["frames"].size(), 231u);
    uint64_t total = 0;
    for (const json& length : audio["frames"]) total += length.get<uint64_t>();
    EXPECT_EQ(total, 48274u);

    // Without the report the object is the same otherwise, as a Windows build prints it.
    json withoutReport = view;
    withoutReport["report"] = nullptr;
    EXPECT_EQ(json::parse(corvalin({"index", Demo.string(), "--json", "--no-report"}).out),
              withoutReport);
}

struct CorpusVideo {
    const char* name;
    uint32_t skipBytes;       // codec bytes in front of the payload the host reads
    uint32_t probeSizeExtra;  // bytes ffprobe counts that the host does not get
};

// Every video packet ffprobe sees is one sample, at the same place, of the
// same size, key frame or not; the samples corvalin adds are empty frames.
TEST(CliIndex, JsonAgreesWithFfprobeOnTheCorpusVideo) {
    REQUIRE_CORPUS();
    // ffprobe keeps VP6 alpha's 3-byte alpha offset in its packets.
    const CorpusVideo cases[] = {
        {"h263-352x288-seek.flv", 0, 0},    {"h263-8x8-dummy.flv", 0, 0},
        {"h263-mp3-320x233.flv", 0, 0},     {"h263-mp3-square.flv", 0, 0},
        {"vp6-testcard-640x480.flv", 1, 0}, {"vp6a-testcard-640x480.flv", 4, 3},
        {"screen-logo.flv", 0, 0},
    };
    for (const CorpusVideo& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = corvalin({"index", (Corpus / c.name).string(), "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json view = json::parse(run.out);
        ASSERT_TRUE(view["video"].is_object());
        const std::vector<ProbePacket> packets =
            probePackets(Corpus / (std::string(c.name) + ".ffprobe.json"), "video");
        std::vector<json> served;
        for (const json& frame : view["video"]["frames"])
            if (frame[0] != "D") served.push_back(frame);
        ASSERT_EQ(served.size(), packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(served[i][0], packets[i].key ? "K" : " ");
            EXPECT_EQ(served[i][1], packets[i].tagPosition + 12 + c.skipBytes);
            EXPECT_EQ(served[i][2], packets[i].size - c.probeSizeExtra);
        }
    }
}

TEST(CliIndex, JsonSaysNullForStreamsThePluginDoesNotServe) {
    REQUIRE_CORPUS();
    // H.264 is named in the report but not served; AAC gives no audio source.
    const char* const cases[] = {"h264-hsv.flv", "aac-stereo.flv", "aac-timewarp.flv"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const ProgramRun run = corvalin({"index", (Corpus / name).string(), "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json view = json::parse(run.out);
        EXPECT_TRUE(view["error"].is_null());
        EXPECT_TRUE(view["video"].is_null());
        EXPECT_TRUE(view["audio"].is_null());
        EXPECT_TRUE(view["report"].is_string());
    }
}

// --- extract ----------------------------------------------------------------

std::vector<fs::path> mp3Files() {
    std::vector<fs::path> files{Demo};
    if (fs::is_directory(Corpus)) {
        files.push_back(Corpus / "h263-mp3-320x233.flv");
        files.push_back(Corpus / "h263-mp3-square.flv");
    }
    return files;
}

TEST(CliExtract, Mp3IsTheFramesBytesAsTheFileHoldsThem) {
    TempFolder folder;
    for (const fs::path& flv : mp3Files()) {
        SCOPED_TRACE(flv.string());
        const fs::path out = folder / (flv.stem().string() + ".mp3");
        const ProgramRun run = corvalin({"extract", flv.string(), "--audio", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        fs::path probe = flv;
        probe += ".ffprobe.json";
        if (!fs::exists(probe)) {  // the demo has no stored view; make one
            const std::string ffprobe = findOnPath("ffprobe");
            if (ffprobe.empty()) continue;
            const ProgramRun view =
                runProgram(ffprobe, {"-v", "error", "-show_packets", "-of", "json", flv.string()});
            ASSERT_EQ(view.status, 0);
            probe = folder / (flv.stem().string() + ".ffprobe.json");
            std::ofstream(probe) << view.out;
        }
        // These files carry whole frames in every tag, so the frames are the payloads.
        EXPECT_EQ(fileBytes(out), audioPayloads(flv, probePackets(probe, "audio")));
    }
}

// The decoded length of the extracted frames is what ffmpeg decodes from the FLV.
TEST(CliExtract, Mp3DecodesToAsManySamplesAsTheFlvHolds) {
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    for (const fs::path& flv : mp3Files()) {
        SCOPED_TRACE(flv.string());
        const fs::path out = folder / (flv.stem().string() + ".mp3");
        ASSERT_EQ(corvalin({"extract", flv.string(), "--audio", out.string()}).status, 0);
        const ProgramRun fromMp3 =
            runProgram(ffmpeg, {"-v", "error", "-i", out.string(), "-f", "s16le", "-"});
        const ProgramRun fromFlv =
            runProgram(ffmpeg, {"-v", "error", "-i", flv.string(), "-vn", "-f", "s16le", "-"});
        EXPECT_EQ(fromMp3.status, 0);
        EXPECT_EQ(fromMp3.err, "") << "the frames decode without error";
        EXPECT_GT(fromMp3.out.size(), 0u);
        EXPECT_EQ(fromMp3.out.size(), fromFlv.out.size());
    }
}

struct PcmCase {
    const char* name;
    unsigned rateCode;
    uint32_t rate;
    bool sixteenBit;
    bool stereo;
    std::vector<size_t> tagSizes;
};

uint32_t little32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}
uint16_t little16(const Bytes& bytes, size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

TEST(CliExtract, PcmBecomesAWavFileWithAValidHeader) {
    const PcmCase cases[] = {
        {"16-bit stereo 44100", 3, 44100, true, true, {4096, 4096, 2048}},
        {"8-bit mono 11025, odd length", 1, 11025, false, false, {1000, 501}},
        {"16-bit mono 22050", 2, 22050, true, false, {300, 300}},
    };
    TempFolder folder;
    for (const PcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        FlvWriter writer;
        writer.header(1, 9, 4);
        Bytes samples;
        uint32_t timestamp = 0;
        for (size_t size : c.tagSizes) {
            Bytes body(size);
            for (size_t i = 0; i < size; ++i) body[i] = uint8_t(samples.size() + i * 7);
            writer.audioTag(timestamp, audioFlags(0, c.rateCode, c.sixteenBit, c.stereo), body);
            samples.insert(samples.end(), body.begin(), body.end());
            timestamp += 100;
        }
        TempFile flv(writer.bytes());
        const fs::path out = folder / "out.wav";
        const ProgramRun run =
            corvalin({"extract", flv.path().string(), "--audio", out.string(), "--force"});
        ASSERT_EQ(run.status, 0) << run.err;

        const Bytes wav = fileBytes(out);
        const uint16_t channels = c.stereo ? 2 : 1;
        const uint16_t bits = c.sixteenBit ? 16 : 8;
        const uint32_t padding = samples.size() % 2;
        ASSERT_EQ(wav.size(), 44 + samples.size() + padding);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(little32(wav, 4), wav.size() - 8);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(little32(wav, 16), 16u);
        EXPECT_EQ(little16(wav, 20), 1) << "PCM";
        EXPECT_EQ(little16(wav, 22), channels);
        EXPECT_EQ(little32(wav, 24), c.rate);
        EXPECT_EQ(little32(wav, 28), c.rate * channels * bits / 8);
        EXPECT_EQ(little16(wav, 32), channels * bits / 8);
        EXPECT_EQ(little16(wav, 34), bits);
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        EXPECT_EQ(little32(wav, 40), samples.size());
        EXPECT_EQ(Bytes(wav.begin() + 44, wav.begin() + 44 + long(samples.size())), samples);
    }
}

// A second of 16-bit stereo 22050 Hz PCM in tags of 1001, 3, 4097 and 1
// bytes over and over, as writers that cut PCM by time make them: few tags
// are whole blocks long, and blocks run across tags.
Bytes pcmCutByTime(Bytes& samples) {
    FlvWriter writer;
    writer.header(1, 9, 4);
    const uint32_t sizes[] = {1001, 3, 4097, 1};
    constexpr size_t SecondBytes = 22050 * 4;
    for (uint32_t tag = 0; samples.size() < SecondBytes; ++tag) {
        Bytes body(std::min<size_t>(sizes[tag % 4], SecondBytes - samples.size()));
        for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t((samples.size() + i) * 13 >> 3);
        writer.audioTag(tag * 23, audioFlags(0, 2, true, true), body);
        samples = concat({samples, body});
    }
    return writer.bytes();
}

// The editor reads many samples at a time and stops at the first read that
// delivers none; so does extract. Before blocks were gathered across tags,
// the read at sample 250 answered none, and 11 ms of the second arrived.
TEST(CliExtract, PcmInTagsCutByTimeIsWrittenWhole) {
    Bytes samples;
    TempFile flv(pcmCutByTime(samples));
    TempFolder folder;
    const fs::path out = folder / "out.wav";
    const ProgramRun run = corvalin({"extract", flv.path().string(), "--audio", out.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Bytes wav = fileBytes(out);
    ASSERT_EQ(wav.size(), 44u + 88200u);
    EXPECT_EQ(little32(wav, 40), 88200u);
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), samples);
}

TEST(CliExtract, VideoIsTheFramesOneAfterAnother) {
    TempFolder folder;
    const fs::path out = folder / "video.raw";
    ASSERT_EQ(corvalin({"extract", Demo.string(), "--video", out.string()}).status, 0);
    const json view = json::parse(corvalin({"index", Demo.string(), "--json"}).out);
    const Bytes file = fileBytes(Demo);
    Bytes expected;
    for (const json& frame : view["video"]["frames"]) {
        const int64_t position = frame[1];
        const int64_t size = frame[2];
        if (size > 0)
            expected.insert(expected.end(), file.begin() + position,
                            file.begin() + position + size);
    }
    EXPECT_EQ(expected.size(), 215459u);
    EXPECT_EQ(fileBytes(out), expected);
}

// extract writes a temporary file beside OUT and renames it only when every
// sample arrived: a failure leaves OUT as it was and nothing else behind, and
// OUT is never the file being read. An existing OUT is replaced only with
// --force, and an FLV file named where OUT belongs (the option before the
// file to read) gets the order, not a request for --force.
TEST(CliExtract, AFailureLeavesTheOutputAsItWasAndTheInputIsNeverWrittenOver) {
    TempFolder folder;
    const fs::path demo = folder / "demo.flv";
    fs::copy_file(Demo, demo);
    const fs::path other = folder / "other.flv";
    fs::copy_file(Demo, other);
    const fs::path existing = folder / "video.raw";
    std::ofstream(existing) << "old";
    fs::create_directory(folder / "sub");
    const std::set<std::string> before = folder.names();
    expectFailuresLeaveNothing(
        Program, "extract",
        {{"a read that fails",
          {"--plugin", FAKE_MODULE_FAILING_READ, demo.string(), "--video", existing.string(),
           "--force"},
          "promised"},
         {"an existing output without --force",
          {demo.string(), "--video", existing.string()},
          existing.string() + " exists; give --force to replace it"},
         {"the input itself",
          {demo.string(), "--video", demo.string(), "--force"},
          "is the input file"},
         {"the input by another path",
          {demo.string(), "--audio", (folder / "sub" / ".." / "demo.flv").string(), "--force"},
          "is the input file"},
         {"an FLV file named before the input",
          {"--audio", other.string(), demo.string()},
          other.string() + " is an FLV file; --audio names the file to write, after the file to "
                           "read: corvalin extract FILE.flv --audio OUT.mp3 (--force replaces it)"},
         {"both streams into one file",
          {demo.string(), "--video", existing.string(), "--audio", existing.string(), "--force"},
          "name the same file"}},
        folder, {existing, demo, other});
    // An existing output is replaced when the extract succeeds with --force.
    ASSERT_EQ(corvalin({"extract", demo.string(), "--video", existing.string(), "--force"}).status,
              0);
    EXPECT_EQ(fs::file_size(existing), 215459u);
    EXPECT_EQ(folder.names(), before);
}

// "-" is standard output, as other tools take it: the same bytes as the
// file, and no file named "-".
TEST(CliExtract, ADashIsStandardOutput) {
    TempFolder folder;
    for (const char* option : {"--audio", "--video"}) {
        SCOPED_TRACE(option);
        const fs::path file = folder / (std::string(option) == "--audio" ? "a.mp3" : "v.raw");
        ASSERT_EQ(corvalin({"extract", Demo.string(), option, file.string()}).status, 0);
        const ProgramRun run = corvalin({"extract", Demo.string(), option, "-"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), fileBytes(file));
        EXPECT_FALSE(fs::exists("-"));
    }
}

// A file with no sound and one whose sound the plug-in does not serve are
// told apart, in doctor's words.
TEST(CliExtract, SaysWhyThereIsNoStreamToExtract) {
    FlvWriter aac;
    aac.header(1, 9, 4);
    for (uint32_t tag = 0; tag < 4; ++tag)
        aac.audioTag(tag * 64, audioFlags(10, 3, true, true), Bytes(64, 0x11));
    TempFile aacFile(aac.bytes());
    const std::string demoFolder = Demo.parent_path().string();
    TempFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{aacFile.path().string(), "--audio", (folder / "a.mp3").string()},
         aacFile.path().string() +
             ": no audio to extract: its audio is AAC (sound format 10), which the "
             "plug-in does not serve"},
        {{aacFile.path().string(), "--video", (folder / "v.raw").string()},
         aacFile.path().string() + ": no video to extract: the file has no video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments{"extract"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = corvalin(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "corvalin: " + c.message + "\n");
        EXPECT_EQ(folder.names(), std::set<std::string>{});
    }
}

// With both outputs, every one is whole on the disk before the first takes
// its name: a write that fails late in the second (here at the file size
// limit, as on a full disk) leaves both as they were, and an interrupt while
// the second is written leaves neither temporary file.
TEST(CliExtract, TwoOutputsAreWrittenBothOrNeither) {
    TempFolder folder;
    const fs::path in = folder / "in.flv";
    fs::copy_file(Demo, in);
    const fs::path video = folder / "v.raw";
    const fs::path audio = folder / "a.wav";
    std::ofstream(video) << "old video";
    std::ofstream(audio) << "old audio";
    const std::set<std::string> before = folder.names();
    const std::vector<std::string> arguments{"extract",   "--plugin",     FAKE_MODULE_WITH_PCM,
                                             in.string(), "--video",      video.string(),
                                             "--audio",   audio.string(), "--force"};

    // The video is 20 bytes, the audio 3 MB.
    const ProgramRun limited = runProgram(Program, arguments, [] {
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
    });
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_EQ(readWholeFile(video), "old video");
    EXPECT_EQ(readWholeFile(audio), "old audio");
    EXPECT_EQ(folder.names(), before);

    std::ofstream(in.string() + ".interrupt") << SIGINT;
    const ProgramRun interrupted = corvalin(arguments);
    EXPECT_EQ(interrupted.signal, SIGINT) << interrupted.err;
    EXPECT_EQ(readWholeFile(video), "old video");
    EXPECT_EQ(readWholeFile(audio), "old audio");
    EXPECT_EQ(folder.names(), before);

    const ProgramRun whole = corvalin(arguments);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(fs::file_size(video), 20u);
    EXPECT_EQ(fs::file_size(audio), 44u + 3000000u);
}

TEST(CliExtract, RefusesAContainerThatDoesNotFitTheAudio) {
    TempFolder folder;
    const ProgramRun run =
        corvalin({"extract", Demo.string(), "--audio", (folder / "a.wav").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the audio is MP3"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder / "a.wav"));
}

// --- check ------------------------------------------------------------------

std::vector<fs::path> servedFiles() {
    std::vector<fs::path> files{Demo};
    if (fs::is_directory(Corpus))
        for (const char* name :
             {"h263-352x288-seek.flv", "h263-8x8-dummy.flv", "h263-mp3-320x233.flv",
              "h263-mp3-square.flv", "vp6-testcard-640x480.flv", "vp6a-testcard-640x480.flv",
              "screen-logo.flv", "aac-stereo.flv"})
            files.push_back(Corpus / name);
    return files;
}

TEST(CliCheck, ReadsEverySampleAndDigestsTheBytesAtTheReportedPlaces) {
    std::vector<std::string> arguments{"check"};
    for (const fs::path& file : servedFiles()) arguments.push_back(file.string());
    const ProgramRun run = corvalin(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::stringstream lines(run.out);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_LT(count, servedFiles().size());
        const fs::path flv = servedFiles()[count];
        SCOPED_TRACE(flv.string());
        json view = json::parse(line);
        const json digest = view["digest"];
        const json sampleInfo = view["sampleInfo"];
        view.erase("digest");
        view.erase("sampleInfo");
        EXPECT_EQ(view, json::parse(corvalin({"index", flv.string(), "--json"}).out))
            << "the rest is the object of index --json";

        const Bytes file = fileBytes(flv);
        if (view["video"].is_null()) {
            EXPECT_TRUE(digest["video"].is_null());
            EXPECT_TRUE(sampleInfo.is_null());
        } else {
            Bytes videoBytes;
            const json& frames = view["video"]["frames"];
            ASSERT_EQ(sampleInfo.size(), frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                const int64_t position = frames[i][1];
                const int64_t size = frames[i][2];
                if (size > 0)
                    videoBytes.insert(videoBytes.end(), file.begin() + position,
                                      file.begin() + position + size);
                const bool key = frames[i][0] == "K";
                EXPECT_EQ(sampleInfo[i], json::array({frames[i][0], key ? 0 : 1, position, key}));
            }
            EXPECT_EQ(digest["video"], fnv1a64(videoBytes));
        }
        if (view["audio"].is_null()) {
            EXPECT_TRUE(digest["audio"].is_null());
        } else {
            TempFolder folder;
            const fs::path out = folder / "audio.mp3";
            ASSERT_EQ(corvalin({"extract", flv.string(), "--audio", out.string()}).status, 0);
            EXPECT_EQ(digest["audio"], fnv1a64(fileBytes(out)));
        }
    }
    EXPECT_EQ(count, servedFiles().size());
}

TEST(CliCheck, DigestsPcmOverTheSamplesAsTheWavHoldsThem) {
    FlvWriter writer;
    writer.header(1, 9, 4);
    Bytes samples;
    for (uint32_t tag = 0; tag < 3; ++tag) {
        Bytes body(1024 + 512 * tag, uint8_t(tag + 1));
        writer.audioTag(tag * 100, audioFlags(0, 3, true, true), body);
        samples.insert(samples.end(), body.begin(), body.end());
    }
    TempFile flv(writer.bytes());
    Bytes cutSamples;
    TempFile cutByTime(pcmCutByTime(cutSamples));
    const ProgramRun run = corvalin({"check", flv.path().string(), cutByTime.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::stringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const json view = json::parse(line);
    EXPECT_TRUE(view["audio"]["frames"].is_null()) << "PCM has no frame list";
    EXPECT_TRUE(view["audio"]["streamFlags"].is_null()) << "PCM leaves the word alone";
    EXPECT_EQ(view["digest"]["audio"], fnv1a64(samples));
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(json::parse(line)["digest"]["audio"], fnv1a64(cutSamples))
        << "every block, those that run across tags included";
}

// --- errors -----------------------------------------------------------------

// A message the plug-in reports through the error callback (here a fake
// module's, since the real one reports nothing for a file that can be read
// and has the signature) is passed on exactly as it came.
TEST(CliErrors, APluginMessageGoesToStandardErrorAndExits1) {
    TempFolder folder;
    const std::string refused = (folder / "x-refused.flv").string();
    fs::copy_file(Demo, refused);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"info", refused},
          {"index", refused},
          {"check", refused},
          {"extract", refused, "--video", (folder / "x.raw").string()}}) {
        SCOPED_TRACE(arguments[0]);
        std::vector<std::string> command{"--plugin", FAKE_MODULE_WITH_PCM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProgramRun run = corvalin(command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "The fake module refuses " + refused + "\n");
        if (arguments[0] != "check") {
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_EQ(folder.names(), std::set<std::string>{"x-refused.flv"});
}

// A file that is not there, or cannot be read, gets one line from every
// command, in the system's words; an empty file is told it is empty. The
// exit status is 1 for each, check's and doctor's too.
TEST(CliErrors, AMissingOrEmptyFileGetsOneLineFromEveryCommand) {
    TempFolder folder;
    const std::string missing = (folder / "missing.flv").string();
    const std::string empty = (folder / "empty.flv").string();
    std::ofstream(empty).close();
    const std::string out = (folder / "out").string();
    for (const auto& [path, reason] : {std::pair{missing, std::string("No such file or directory")},
                                       std::pair{empty, std::string("the file is empty")}}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"info", path},
              {"index", path},
              {"index", path, "--json"},
              {"check", path},
              {"extract", path, "--audio", out + ".mp3"},
              {"convert", path, out + ".avi"}}) {
            SCOPED_TRACE(path + " " + arguments[0] + (arguments.size() > 2 ? arguments[2] : ""));
            const ProgramRun run = corvalin(arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "corvalin: " + path + ": " + reason + "\n");
            if (arguments[0] == "check" || arguments.back() == "--json") {
                EXPECT_EQ(json::parse(run.out)["error"], path + ": " + reason);
            }
        }
    }
    const ProgramRun doctor = corvalin({"doctor", missing});
    EXPECT_EQ(doctor.status, 1);
    EXPECT_EQ(doctor.err, "corvalin: " + missing + ": No such file or directory\n");
    const ProgramRun doctorEmpty = corvalin({"doctor", "--json", empty});
    EXPECT_EQ(doctorEmpty.status, 1);
    EXPECT_EQ(json::parse(doctorEmpty.out)["findings"][0]["message"],
              "the file is empty; the editor does not open it");
    const ProgramRun batch = corvalin({"convert", "--to", out, missing, empty});
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.err, "corvalin: " + missing + ": No such file or directory\ncorvalin: " +
                             empty + ": the file is empty\n");
    EXPECT_EQ(folder.names(), std::set<std::string>{"empty.flv"});
}

TEST(CliErrors, AFileThatMissesTheSignatureIsRefusedBeforeThePluginIsAsked) {
    // The plug-in itself would say "This doesn't appear to be a FLV file.".
    const Bytes cases[] = {
        {'F', 'L', 'V', 2, 5, 0, 0, 0, 9, 0, 0, 0, 0},  // version 2
        {'F', 'L', 'V'},                                // shorter than the signature
        {},                                             // empty, which is said
        {'R', 'I', 'F', 'F', 0, 0, 0, 0},
    };
    for (const Bytes& content : cases) {
        SCOPED_TRACE(content.size());
        TempFile file(content);
        // check says so in its line and exits 1 as well.
        EXPECT_EQ(corvalin({"check", file.path().string()}).status, 1);
        const ProgramRun run = corvalin({"info", file.path().string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "corvalin: " + file.path().string() +
                               (content.empty()
                                    ? ": the file is empty\n"
                                    : ": not opened: its first 4 bytes do not match the signature "
                                      "of the Tessaline input driver (46 4c 56 01)\n"));
    }
}

// A folder where a file is expected is named as one by every command that
// reads a file, before the plug-in is asked, and nothing is written.
TEST(CliErrors, AFolderIsNamedAsOne) {
    TempFolder folder;
    const std::string in = (folder / "videos.flv").string();
    fs::create_directory(in);
    const std::string out = (folder / "out").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool json;  // the message is the "error" of a JSON line
        std::string after = " is a folder\n";  // what standard error says after "corvalin: IN"
    };
    const Case cases[] = {
        {{"info", in}, 1, false},
        {{"index", in}, 1, false},
        {{"index", in, "--json"}, 1, true},
        {{"extract", in, "--video", out}, 1, false},
        {{"extract", in, "--audio", out + ".mp3"}, 1, false},
        // check says what it found in its line too.
        {{"check", in}, 1, true},
        // convert of a folder is the batch's command without --to.
        {{"convert", in, out},
         2,
         false,
         " is a folder; to convert the FLV files in it, name the folder for the AVI files with "
         "--to: corvalin convert --to " +
             out + " " + in + "\nTry 'corvalin help convert'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.json ? " (JSON)" : ""));
        const ProgramRun run = corvalin(c.arguments);
        EXPECT_EQ(run.status, c.status);
        if (c.json)
            EXPECT_EQ(json::parse(run.out)["error"], in + " is a folder");
        else
            EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "corvalin: " + in + c.after);
        EXPECT_EQ(folder.names(), std::set<std::string>{"videos.flv"});
    }
}

// --- names that are not UTF-8 -------------------------------------------------

// Latin-1 names, as old Windows and FAT archives hold them: "café.flv" with
// é as the single byte 0xE9, and a backslash, which the JSON doubles.
const std::string Latin1Name = "caf\xe9 \\ \xe0 1.flv";
const std::string Latin1InJson = "caf\\0351 \\\\ \\0340 1.flv";

TEST(CliNames, ANameThatIsNotUtf8IsOpenedByEveryCommandAndNamedByItsBytes) {
    TempFolder folder;
    const std::string in = (folder / Latin1Name).string();
    fs::copy_file(Demo, in);
    const std::string out = (folder / ("out-" + Latin1Name)).string();
    struct Case {
        std::vector<std::string> arguments;
        std::string written;  // the file made, or ""
    };
    const Case cases[] = {
        {{"info", in}, ""},
        {{"index", in}, ""},
        {{"check", in}, ""},
        {{"doctor", in}, ""},
        {{"extract", in, "--video", out + ".raw"}, out + ".raw"},
        {{"convert", in, out + ".avi"}, out + ".avi"},
        {{"convert", "--to", (folder / "avi").string(), folder.path().string()},
         (folder / "avi" / "caf\xe9 \\ \xe0 1.avi").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ProgramRun run = corvalin(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        if (c.arguments[0] == "check") {
            EXPECT_TRUE(json::parse(run.out)["error"].is_null());
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::exists(c.written)) << c.written;
        }
    }
    // The text names the file by its very bytes.
    const ProgramRun batch =
        corvalin({"convert", "--to", (folder / "avi").string(), folder.path().string()});
    EXPECT_NE(batch.out.find("skipped " + in + ": "), std::string::npos) << batch.out;

    // A name that does not exist is named by its bytes too.
    const std::string missing = (folder / "absent \xe9.flv").string();
    const ProgramRun absent = corvalin({"info", missing});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "corvalin: " + missing + ": No such file or directory\n");
}

// In JSON, where every text is UTF-8, each byte that is not is written as
// \0 and three octal digits and each backslash as two, which printf '%b'
// turns back into the name: the recipe the help gives for jq.
TEST(CliNames, JsonWritesTheBytesSoThatPrintfTurnsThemBackIntoTheName) {
    TempFolder folder;
    const std::string in = (folder / Latin1Name).string();
    fs::copy_file(Demo, in);
    const std::string missing = (folder / "absent \xe9.flv").string();
    const std::string inJson = folder.path().string() + "/" + Latin1InJson;

    const ProgramRun doctor = corvalin({"doctor", "--json", in});
    EXPECT_EQ(doctor.status, 0) << doctor.err;
    EXPECT_EQ(json::parse(doctor.out)["path"], inJson);
    const ProgramRun index = corvalin({"index", "--json", missing});
    EXPECT_EQ(json::parse(index.out)["path"], folder.path().string() + "/absent \\0351.flv");
    EXPECT_EQ(json::parse(index.out)["error"],
              folder.path().string() + "/absent \\0351.flv: No such file or directory");
    const ProgramRun check = corvalin({"check", in});
    EXPECT_EQ(json::parse(check.out)["path"], inJson);
    const ProgramRun utf8 = corvalin({"doctor", "--json", Demo.string()});
    EXPECT_EQ(json::parse(utf8.out)["path"], Demo.string()) << "a UTF-8 name stays as it is";

    const std::string jq = findOnPath("jq");
    if (jq.empty()) GTEST_SKIP() << "jq is not installed (scripts/deps test installs it)";
    // Through Debian's sh (dash), whose printf reads only the octal form.
    // corvalin starts as runProgram would start it: under the emulator where
    // this test runs under one.
    std::string examine;
    for (const std::string& word : commandFor(Program, {"doctor", "--json"}))
        examine += "'" + word + "' ";
    const ProgramRun back = runProgram("/bin/sh", {"-c",
                                                   examine + "\"$1\" | \"$2\" -r .path | "
                                                             "{ read -r p; printf '%b' \"$p\"; }",
                                                   "sh", in, jq});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, in);
}

TEST(CliErrors, AMissingModuleNamesThePathItLookedAt) {
    TempFolder folder;
    const std::string named = (folder / "elsewhere" / "Corvalin.vdplugin").string();
    const ProgramRun chosen = corvalin({"--plugin", named, "info", Demo.string()});
    EXPECT_EQ(chosen.status, 1);
    EXPECT_NE(chosen.err.find("cannot load the plug-in module " + named), std::string::npos)
        << chosen.err;

    // By default the module is the one beside the executable.
    const fs::path lonely = folder / "corvalin";
    fs::copy_file(Program, lonely);
    const ProgramRun beside = runProgram(lonely.string(), {"info", Demo.string()});
    EXPECT_EQ(beside.status, 1);
    EXPECT_NE(beside.err.find((folder / "Corvalin.vdplugin").string()), std::string::npos)
        << beside.err;
}

TEST(CliErrors, ABrokenModuleIsNamedWithWhatIsWrong) {
    struct Case {
        const char* module;
        const char* message;
    } const cases[] = {
        {FAKE_MODULE_NO_EXPORT, "does not export VDGetPluginInfo"},
        {FAKE_MODULE_WRONG_SIZE, "its plug-in information record says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const ProgramRun run = corvalin({"check", "--plugin", c.module, Demo.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.module), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(CliErrors, CheckNamesAReadThatAcceptsATooSmallBuffer) {
    const ProgramRun run = corvalin({"check", "--plugin", FAKE_MODULE_LYING_READS, Demo.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("video sample 0: a buffer one byte too small was accepted"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(json::parse(run.out)["video"].is_object()) << "the line still comes";
    // The editor's own way of reading never offers a small buffer.
    EXPECT_EQ(corvalin({"index", "--plugin", FAKE_MODULE_LYING_READS, Demo.string()}).status, 0);
}

// A plug-in that breaks the read protocol at the second video frame, in a
// way each command meets or not: every command names what it meets, after
// the file's path, and fails; doctor only asks the sizes and names nothing.
TEST(CliErrors, EachCommandNamesTheBreachesOfTheReadProtocolItMeets) {
    TempFolder folder;
    const std::string in = (folder / "in.flv").string();
    fs::copy_file(Demo, in);
    const std::string out = (folder / "out").string();
    const std::string at = "corvalin: " + in + ": protocol: video sample ";
    const std::string falseQuestion = "readSamples with a null buffer answered false\n";
    const std::string smallAccepted = "a buffer one byte too small was accepted\n";
    const std::string shortRead =
        "the read delivered 9 bytes and 1 samples, the question said 10 "
        "and 1\n";
    const std::string moreSamples = "a read of 1 sample was answered with 2 samples\n";
    const std::string hugeSize =
        "a size of 4294967280 bytes for 1 sample, more than the stream can hold (16777215)\n";
    const std::string notConverted =
        "corvalin: " + in + ": not converted: the plug-in broke the read protocol\n";
    struct Case {
        const char* what;
        const char* module;
        std::vector<std::string> command;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"a question answered false, index",
         FAKE_MODULE_FAILING_QUESTION,
         {"index", in},
         1,
         at + "1: " + falseQuestion},
        {"a question answered false, check",
         FAKE_MODULE_FAILING_QUESTION,
         {"check", in},
         1,
         at + "1: " + falseQuestion + at + "0: " + smallAccepted + at + "1: " + falseQuestion + at +
             "1: " + smallAccepted},
        {"a question answered false, convert",
         FAKE_MODULE_FAILING_QUESTION,
         {"convert", in, out + ".avi"},
         1,
         at + "1: " + falseQuestion + notConverted},
        {"a question answered false, extract",
         FAKE_MODULE_FAILING_QUESTION,
         {"extract", in, "--video", out + ".raw"},
         1,
         at + "1: " + falseQuestion + at + "1: " + falseQuestion + at + "1: " + falseQuestion +
             "corvalin: " + in + ": nothing extracted: the plug-in broke the read protocol\n"},
        {"a question answered false, doctor", FAKE_MODULE_FAILING_QUESTION, {"doctor", in}, 1, ""},
        {"a short read, index", FAKE_MODULE_SHORT_READ, {"index", in}, 0, ""},
        {"a short read, check",
         FAKE_MODULE_SHORT_READ,
         {"check", in},
         1,
         at + "0: " + smallAccepted + at + "1: " + smallAccepted + at +
             "1: a buffer one byte too small was answered with 9 bytes and 1 samples instead of "
             "10 and 1\n" +
             at + "1: " + shortRead},
        {"a short read, convert",
         FAKE_MODULE_SHORT_READ,
         {"convert", in, out + ".avi"},
         1,
         at + "1: " + shortRead + notConverted},
        {"a short read, extract",
         FAKE_MODULE_SHORT_READ,
         {"extract", in, "--video", out + ".raw"},
         1,
         "corvalin: " + in +
             ": the video reads delivered 10 bytes, the plug-in's answers to the size questions "
             "promised 20\n" +
             at + "1: " + shortRead},
        // Answers no read can give: more samples than asked for, and a size
        // past what the stream holds, which is never allocated.
        {"more samples than asked for, check",
         FAKE_MODULE_MORE_SAMPLES,
         {"check", in},
         1,
         at + "1: " + moreSamples + at + "0: " + smallAccepted + at + "1: " + moreSamples},
        {"more samples than asked for, convert",
         FAKE_MODULE_MORE_SAMPLES,
         {"convert", in, out + ".avi"},
         1,
         at + "1: " + moreSamples + notConverted},
        {"a size past what the stream holds, check",
         FAKE_MODULE_HUGE_SIZE,
         {"check", in},
         1,
         at + "1: " + hugeSize + at + "0: " + smallAccepted + at + "1: " + hugeSize},
        // A PCM sample is one block: a byte more than the blocks asked for
        // hold is no answer either.
        {"a PCM size past what its blocks hold, check",
         FAKE_MODULE_HUGE_PCM_SIZE,
         {"check", in},
         1,
         at + "0: " + smallAccepted + at + "1: " + smallAccepted + "corvalin: " + in +
             ": protocol: audio sample 0: a size of 35281 bytes for 8820 samples, more than the "
             "stream can hold (35280)\n"},
        {"a PCM size past what its blocks hold, convert",
         FAKE_MODULE_HUGE_PCM_SIZE,
         {"convert", in, out + ".avi"},
         1,
         "corvalin: " + in +
             ": protocol: audio sample 0: a size of 7057 bytes for 1764 samples, more than the "
             "stream can hold (7056)\n" +
             notConverted},
        {"a size past what the stream holds, extract",
         FAKE_MODULE_HUGE_SIZE,
         {"extract", in, "--video", out + ".raw"},
         1,
         at + "1: " + hugeSize + at + "1: " + hugeSize + at + "1: " + hugeSize + "corvalin: " +
             in + ": nothing extracted: the plug-in broke the read protocol\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{c.command.front(), "--plugin", c.module};
        arguments.insert(arguments.end(), c.command.begin() + 1, c.command.end());
        const ProgramRun run = corvalin(arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // A command that fails writes nothing.
        EXPECT_FALSE(fs::exists(out + ".avi"));
        EXPECT_FALSE(fs::exists(out + ".raw"));
    }
}

// --- version ----------------------------------------------------------------

// What --version prints after the line of the program's own version, for a
// module whose record holds these.
// The lines after the program's own; what the names are is said under the
// plug-in's line, from the names the module registers.
std::string versionLines(const std::string& module, const std::string& plugin,
                         const std::string& name, const std::string& author) {
    return "module: " + module + "\nplug-in: " + plugin + "\n  (" + name +
           " is the name this plug-in registers: the editor lists its driver under it, and "
           "corvalin's messages quote it; " +
           author +
           " is the author it registers)"
           "\nplug-in API version: uses 10, requires 10"
           "\ninput-driver API version: uses 2, requires 2\n";
}

const std::string ProgramVersionLine = std::string("corvalin ") + CORVALIN_VERSION_TEXT + "\n";

TEST(CliVersion, PrintsTheProgramsVersionAndWhatTheModuleRegisters) {
    const std::string beside = (fs::path(Program).parent_path() / "Corvalin.vdplugin").string();
    char registered[64];
    std::snprintf(registered, sizeof registered, "Tessaline %s (0x%02x%02x%02x00), by Ardwyn",
                  CORVALIN_VERSION_TEXT, CORVALIN_VERSION_MAJOR, CORVALIN_VERSION_MINOR,
                  CORVALIN_VERSION_PATCH);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"version"}, {"--plugin", beside, "--version"}}) {
        SCOPED_TRACE(arguments.size());
        const ProgramRun run = corvalin(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out,
                  ProgramVersionLine + versionLines(beside, registered, "Tessaline", "Ardwyn"));
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliVersion, TheRecordComesFromTheModuleLoaded) {
    const ProgramRun other = corvalin({"--plugin", FAKE_MODULE_LYING_READS, "--version"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.out, ProgramVersionLine + versionLines(FAKE_MODULE_LYING_READS,
                                                           "Fake 2.7.3.1 (0x02070301), by Tests",
                                                           "Fake", "Tests"));

    // A module that cannot be used still leaves the program's own version.
    const ProgramRun broken = corvalin({"--plugin", FAKE_MODULE_WRONG_SIZE, "version"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, ProgramVersionLine);
    EXPECT_NE(broken.err.find(FAKE_MODULE_WRONG_SIZE), std::string::npos) << broken.err;
}

TEST(CliVersion, TheDefaultModuleIsAlsoFoundWhereTheEditorKeepsPlugIns) {
    // Folders beside the executable that hold a copy of the module, and the
    // one corvalin must take. Beside the executable comes first, then the
    // folder of the build's own editor (plugins64 for a 64-bit build,
    // plugins32 for a 32-bit one), then plugins; the other build's is never
    // read.
    const char* const own = sizeof(void*) == 8 ? "plugins64" : "plugins32";
    const char* const other = sizeof(void*) == 8 ? "plugins32" : "plugins64";
    struct Case {
        std::vector<std::string> folders;
        const char* taken;  // null: none is found, and the message names the one beside
    } const cases[] = {
        {{own}, own},    {{"plugins"}, "plugins"}, {{"plugins", own}, own},
        {{"", own}, ""}, {{other}, nullptr},  // the other build's editor's folder
    };
    const std::string module = (fs::path(Program).parent_path() / "Corvalin.vdplugin").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders.back());
        TempFolder folder;
        const fs::path program = folder / "corvalin";
        fs::copy_file(Program, program);
        for (const std::string& name : c.folders) {
            fs::create_directories(folder.path() / name);
            fs::copy_file(module, folder.path() / name / "Corvalin.vdplugin");
        }
        const ProgramRun run = runProgram(program.string(), {"--version"});
        if (!c.taken) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find((folder / "Corvalin.vdplugin").string()), std::string::npos)
                << run.err;
            continue;
        }
        const std::string taken = (folder.path() / c.taken / "Corvalin.vdplugin").string();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("module: " + taken + "\n"), std::string::npos) << run.out;
    }
}

TEST(CliUsage, HelpDescribesEveryCommandAndWrongUseExits2) {
    const ProgramRun help = corvalin({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"info FILE", "index FILE", "extract FILE", "check FILE", "--plugin",
                             "--show-report", "--version"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    for (const char* command : {"info", "index", "extract", "check", "version"}) {
        SCOPED_TRACE(command);
        const ProgramRun own = corvalin({command, "--help"});
        EXPECT_EQ(own.status, 0);
        EXPECT_EQ(own.out.find(std::string("usage: corvalin ") + command), 0u);
        EXPECT_EQ(corvalin({"help", command}).out, own.out);
    }
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{},
                                                  {"frob"},
                                                  {"info"},
                                                  {"index", "a.flv", "b.flv"},
                                                  {"extract", "a.flv"},
                                                  {"info", "--json", "a.flv"},
                                                  {"index", "--plugin"},
                                                  {"version", "a.flv"},
                                                  {"info", "--version", "a.flv"}}) {
        const ProgramRun run = corvalin(wrong);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("Try 'corvalin help"), std::string::npos);
    }
}

// Each mistake is told what fits it, and pointed at the help of its command
// rather than the general help.
TEST(CliUsage, EachMistakeGetsTheAdviceThatFitsIt) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"help", "nosuchcmd"}, "corvalin: there is no command nosuchcmd\nTry 'corvalin help'.\n"},
        {{"help", "convrt"},
         "corvalin: there is no command convrt; did you mean convert?\nTry 'corvalin help'.\n"},
        {{"convrt", "a.flv", "b.avi"},
         "corvalin: unknown command convrt; did you mean convert?\nTry 'corvalin help'.\n"},
        {{"doctor", "--sumary", "a.flv"},
         "corvalin: unknown option --sumary; did you mean --summary?\nTry 'corvalin help "
         "doctor'.\n"},
        {{"--jsno", "index", "a.flv"},
         "corvalin: unknown option --jsno; did you mean --json?\nTry 'corvalin help index'.\n"},
        {{"index", "--frobnicate", "a.flv"},
         "corvalin: unknown option --frobnicate\nTry 'corvalin help index'.\n"},
        {{"extract", "a.flv", "b.mp3"},
         "corvalin: extract takes the file to write after --audio or --video: corvalin extract "
         "a.flv --audio b.mp3\nTry 'corvalin help extract'.\n"},
        {{"extract", "a.flv", "b.raw"},
         "corvalin: extract takes the file to write after --audio or --video: corvalin extract "
         "a.flv --video b.raw\nTry 'corvalin help extract'.\n"},
        {{"info"}, "corvalin: info needs a file\nTry 'corvalin help info'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProgramRun run = corvalin(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

// --- what a newcomer reads first ------------------------------------------

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The README starts with the Quick start, two commands in one block, and
// the common tasks, before the internals; every text names the plug-in's
// registered names for what they are.
TEST(CliDocs, TheReadmeBeginsWithTheQuickStartAndTheCommonTasks) {
    const fs::path source = CORVALIN_SOURCE_DIR;
    const std::vector<std::string> lines = linesOf(readWholeFile(source / "README.md"));
    std::vector<std::string> headings;
    size_t quickStart = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("## ")) headings.push_back(lines[i]);
        if (lines[i] == "## Quick start") quickStart = i;
    }
    ASSERT_GE(headings.size(), 3u);
    EXPECT_EQ(headings[0], "## Quick start");
    EXPECT_EQ(headings[1], "## Common tasks");
    EXPECT_LT(quickStart, 20u);
    size_t fence = quickStart;
    while (fence < lines.size() && lines[fence] != "```") ++fence;
    ASSERT_LT(fence + 3, lines.size());
    EXPECT_EQ(lines[fence + 1], "scripts/corvalin info samples/demo.flv");
    EXPECT_EQ(lines[fence + 2], "scripts/test");
    EXPECT_EQ(lines[fence + 3], "```");
    for (const fs::path& text : {source / "README.md", source / "packaging" / "README-linux.txt",
                                 source / "packaging" / "README-windows.txt"}) {
        SCOPED_TRACE(text.string());
        // Lines broken anywhere: the words with one space between them.
        std::string content;
        for (const char c : readWholeFile(text))
            if (!std::isspace(static_cast<unsigned char>(c)))
                content += c;
            else if (!content.empty() && content.back() != ' ')
                content += ' ';
        for (const char* words : {"\"Tessaline\"", "\"Ardwyn\"", "not those of another plug-in"})
            EXPECT_NE(content.find(words), std::string::npos) << words;
    }
}

// Each archive's README.txt names every command the program's help lists,
// and the options that take a folder at a time.
TEST(CliDocs, EachPackagedReadmeNamesEveryCommand) {
    const ProgramRun help = corvalin({"help"});
    std::vector<std::string> commands;
    bool listed = false;
    for (const std::string& line : linesOf(help.out)) {
        if (line == "Commands:") listed = true;
        if (listed && line.empty()) break;
        if (listed && line.size() > 3 && line.starts_with("  ") && line[2] != ' ')
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    ASSERT_GE(commands.size(), 9u) << help.out;
    const fs::path packaging = fs::path(CORVALIN_SOURCE_DIR) / "packaging";
    for (const auto& [name, program] : {std::pair{"README-linux.txt", "./corvalin "},
                                        std::pair{"README-windows.txt", "corvalin64.exe "}}) {
        SCOPED_TRACE(name);
        const std::string content = readWholeFile(packaging / name);
        for (const std::string& command : commands) {
            const std::string used = program + (command == "version" ? "--version" : command);
            EXPECT_NE(content.find(used), std::string::npos) << used;
        }
        for (const char* used : {"convert --to ", "doctor --summary "})
            EXPECT_NE(content.find(program + std::string(used)), std::string::npos) << used;
    }
}

}  // namespace
}  // namespace corvalin::test
