// The sound the plug-in decodes, through corvalin as the editor gets it:
// extract's WAV file holds ffmpeg's decode of the same sound (exactly for
// ADPCM and G.711, within 1 per sample for Nellymoser and Speex), convert's
// AVI file the same samples, the report and doctor the sound's own rate and
// channels. The files are sound_files.h's, ffmpeg's encodes and the tests'
// writer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/corvalin_program.h"
#include "cli/ffmpeg_tools.h"
#include "cli/sound_files.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Builds the value from the highest byte down, so the bytes 40 1F (hex) give 0x1F, then 0x1F40,
// which is 8000. There is no bounds check: the caller makes sure that at + width stays within
// bytes, and width is at most 4.
uint32_t little(const Bytes& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width; i-- > 0;) value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// Pairs the bytes low one first, so FF FF becomes 65535 and then -1 as a signed sample. The loop
// needs a whole pair, so an odd last byte is dropped and empty input gives no samples.
std::vector<int16_t> samplesOf(const Bytes& bytes, size_t from = 0) {
    std::vector<int16_t> samples;
    for (size_t at = from; at + 1 < bytes.size(); at += 2)
        samples.push_back(int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8)));
    return samples;
}

// The zero defaults are what a test sees when the file is too short to hold a header; its checks
// of format and rate then fail.
struct Wav {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

// The WAV file extract writes: its 44-byte header and the samples.
Wav readWav(const fs::path& file) {
    const Bytes bytes = fileBytes(file);
    Wav wav;
    if (bytes.size() < 44) return wav;
    wav.format = uint16_t(little(bytes, 20, 2));
    wav.channels = uint16_t(little(bytes, 22, 2));
    wav.rate = little(bytes, 24, 4);
    wav.bits = uint16_t(little(bytes, 34, 2));
    // The length comes from the data chunk's size field at offset 40. These fixed offsets hold
    // only while the data chunk directly follows a 16-byte fmt chunk; another chunk in between
    // would shift them.
    wav.samples = samplesOf(Bytes(bytes.begin() + 44, bytes.begin() + 44 + little(bytes, 40, 4)));
    return wav;
}

// Where two decodes of one sound differ most, and whether they have one length.
std::string compared(const std::vector<int16_t>& served, const std::vector<int16_t>& expected,
                     int tolerance) {
    // The lengths are settled first because the loop below uses one index for both vectors.
    if (served.size() != expected.size())
        return "served " + std::to_string(served.size()) + " samples, ffmpeg decodes " +
               std::to_string(expected.size());
    int largest = 0;
    size_t at = 0;
    for (size_t i = 0; i < served.size(); ++i) {
        const int difference = std::abs(int(served[i]) - int(expected[i]));
        // The strict comparison keeps the first of several equally large differences, so the
        // message points to the earliest one.
        if (difference > largest) largest = difference, at = i;
    }
    // An empty result means a match. With tolerance 1, served 100 against expected 102 at index 5
    // gives "sample 5 differs by 2 (100 against 102)".
    if (largest <= tolerance) return "";
    return "sample " + std::to_string(at) + " differs by " + std::to_string(largest) + " (" +
           std::to_string(served[at]) + " against " + std::to_string(expected[at]) + ")";
}

// The sound files are made once for the suite and shared through the static members. The tests
// write their own output into the same folder, under other extensions or names, so the inputs and
// reference samples stay as they were made.
class DecodedSound : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        // A failure is only kept in error_ here; SetUp checks it before each test, so the reason
        // shows up with the test it stops.
        files_ = makeSoundFiles(folder_->path(), error_);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_FFMPEG();
        ASSERT_TRUE(error_.empty()) << error_;
    }
    // A sound's name ties its files together: name.flv is the input, name.s16le the raw samples to
    // compare with.
    static fs::path flv(const SoundFile& file) { return folder_->path() / (file.name + ".flv"); }
    static std::vector<int16_t> expected(const SoundFile& file) {
        return samplesOf(fileBytes(folder_->path() / (file.name + ".s16le")));
    }

    static inline TempFolder* folder_ = nullptr;
    static inline std::vector<SoundFile> files_;
    static inline std::string error_;
};

TEST_F(DecodedSound, ExtractWritesFfmpegsDecodeOfEveryFile) {
    // Without this, an empty or shortened list would let the loop below pass with little or
    // nothing tested.
    EXPECT_GE(files_.size(), 25u);
    for (const SoundFile& file : files_) {
        SCOPED_TRACE(file.name);
        const fs::path out = folder_->path() / (file.name + ".wav");
        const ProgramRun run = corvalin({"extract", flv(file).string(), "--audio", out.string()});
        // ASSERT ends the whole test, so a failed run also leaves out the files after it; the
        // EXPECT checks below let the loop go on.
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = readWav(out);
        // Format 1 is plain PCM in a WAV header.
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_EQ(wav.rate, file.rate);
        EXPECT_EQ(wav.channels, file.channels);
        EXPECT_EQ(compared(wav.samples, expected(file), file.tolerance), "");
    }
}

// A real file of another writer: the corpus's G.711 tone.
TEST_F(DecodedSound, TheCorpusG711FileExtractsAsFfmpegDecodesIt) {
    if (!fs::is_directory(Corpus)) GTEST_SKIP() << "no corpus folder at " << Corpus;
    const fs::path in = Corpus / "g711-alaw.flv";
    const fs::path out = folder_->path() / "corpus-alaw.wav";
    ASSERT_EQ(corvalin({"extract", in.string(), "--audio", out.string()}).status, 0);
    // This file has no prepared .s16le, so ffmpeg decodes it here and writes the raw samples to
    // standard output.
    const ProgramRun decoded =
        runProgram(Ffmpeg, {"-v", "error", "-i", in.string(), "-f", "s16le", "-"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const Wav wav = readWav(out);
    EXPECT_EQ(wav.rate, 8000u);
    // Tolerance 0, since G.711 maps each byte to one fixed sample value.
    EXPECT_EQ(compared(wav.samples, samplesOf(Bytes(decoded.out.begin(), decoded.out.end())), 0),
              "");
}

// Direct stream copy writes what the editor has: the 16-bit PCM, which
// ffmpeg reads back from the AVI file sample for sample.
TEST_F(DecodedSound, ConvertWritesTheSamePcmIntoTheAvi) {
    for (const SoundFile& file : files_) {
        // One sound for each codec family is enough here, two of them stereo; the test above
        // compares the full list.
        if (file.name != "nellymoser-22050" && file.name != "adpcm-44100-stereo" &&
            file.name != "speex-3-frames" && file.name != "mulaw-stereo")
            continue;
        SCOPED_TRACE(file.name);
        const fs::path avi = folder_->path() / (file.name + ".avi");
        const ProgramRun run = corvalin({"convert", flv(file).string(), avi.string(), "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        const ProgramRun stream = runProgram(
            Ffprobe,
            {"-v", "error", "-select_streams", "a", "-show_streams", "-of", "json", avi.string()});
        const json streams = json::parse(stream.out)["streams"];
        // This has to be an ASSERT, as streams[0] is read next.
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["codec_name"], "pcm_s16le");
        // ffprobe's JSON gives the sample rate as a string but the channels as a number, hence the
        // conversion of only one.
        EXPECT_EQ(streams[0]["sample_rate"], std::to_string(file.rate));
        EXPECT_EQ(streams[0]["channels"], file.channels);
        const ProgramRun decoded = runProgram(
            Ffmpeg, {"-v", "error", "-i", avi.string(), "-map", "0:a", "-f", "s16le", "-"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // The tolerance covers the decode of the FLV sound; reading PCM back from the AVI adds no
        // difference.
        EXPECT_EQ(compared(samplesOf(Bytes(decoded.out.begin(), decoded.out.end())), expected(file),
                           file.tolerance),
                  "");
    }
}

// The report shows the sound's real rate and channels, the codec under its
// name; doctor says the plug-in decodes it, as an info.
TEST_F(DecodedSound, TheReportAndDoctorNameTheDecodedSound) {
    // The numbers are text because they are joined into the expected report. The decodes column is
    // the part of doctor's message that varies: the 8 and 16 kHz Nellymoser rows include rate and
    // mono, the others only the codec.
    const struct {
        const char* file;
        const char* codec;
        const char* rate;
        const char* channels;
        const char* decodes;
    } cases[] = {
        {"nellymoser-8000", "Nellymoser", "8000", "1", "Nellymoser 8 kHz mono"},
        {"nellymoser-16000", "Nellymoser", "16000", "1", "Nellymoser 16 kHz mono"},
        {"nellymoser-stereo-bit", "Nellymoser", "22050", "1", "Nellymoser"},
        {"adpcm-44100-stereo", "ADPCM", "44100", "2", "ADPCM"},
        {"alaw-8000", "G.711 A-law", "8000", "1", "G.711 A-law"},
        {"mulaw-stereo", "G.711 mu-law", "8000", "2", "G.711 mu-law"},
        {"speex-gstreamer", "Speex", "16000", "1", "Speex"},
        {"speex-8000-header", "Speex", "8000", "1", "Speex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = (folder_->path() / (std::string(c.file) + ".flv")).string();
        const ProgramRun info = corvalin({"info", in});
        ASSERT_EQ(info.status, 0) << info.err;
        // Matching the block as one string ties the values to the Audio section and fixes their
        // order. The closing line break keeps a channel count of 1 from matching a longer number
        // such as 16.
        EXPECT_NE(info.out.find(std::string("Audio\n\nCodec: ") + c.codec +
                                "\nSample rate: " + c.rate + " Hz\nChannels: " + c.channels + "\n"),
                  std::string::npos)
            << info.out;
        const ProgramRun doctor = corvalin({"doctor", in, "--json"});
        EXPECT_EQ(doctor.status, 0) << doctor.out;
        const json view = json::parse(doctor.out);
        // The checks inside the loop run only when the finding is present, so told is what makes a
        // missing finding fail.
        bool told = false;
        for (const json& finding : view["findings"])
            if (finding["id"] == "audio-codec-unsupported") {
                EXPECT_EQ(finding["level"], "info");
                EXPECT_EQ(finding["message"], std::string("the plug-in decodes ") + c.decodes +
                                                  " and serves it as 16-bit PCM");
                told = true;
            }
        EXPECT_TRUE(told) << doctor.out;
    }
}

}  // namespace
}  // namespace corvalin::test
