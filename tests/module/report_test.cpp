/*
 * Checks the text that buildReportText makes from an FlvFileData, with records filled by hand
 * instead of read from a media file. fillTypicalFile gives a record whose complete report is
 * known. The table test starts each case from that record, changes a few fields, splits the new
 * report with lines and compares one line by its number. Two further tests take the extremes: a
 * record left as constructed, and one whose numbers are too long to print in full.
 */
#include "plugin/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvalin::test {
namespace {

// Splits at each CRLF and keeps empty pieces, so that an index here is a line number of the
// report. What follows the last CRLF is a line of its own: "a\r\nb" gives two lines, and a CRLF
// after the b would add an empty third. An empty text gives one empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find("\r\n", begin);
        // For the last piece end is npos, so the count is larger than what is left; substr cuts it
        // at the end of the text.
        out.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) return out;
        begin = end + 2;
    }
}

// An H.263 file of 320x240 at 25 frames per second with 250 entries and MP3
// audio at 44100 Hz stereo, 383 frames.
void fillTypicalFile(FlvFileData& data) {
    data.videoCodec = VideoH263;
    data.videoFormat.biWidth = 320;
    data.videoFormat.biHeight = 240;
    // 250 entries at 25 per second last 10 s, and 500000 bytes * 8 / 10 s are the 400 kbit/s of
    // the report.
    data.videoTags.resize(250);
    data.frameRate = 25.0;
    data.actualFrameRate = 25.0;
    data.videoBytes = 500000;
    data.audioCodec = AudioMp3;
    data.audioFormat.wfx.nSamplesPerSec = 44100;
    data.audioFormat.wfx.nChannels = 2;
    // 383 frames of 1152 samples at 44100 Hz last about 10.005 s, so 160000 bytes come to about
    // 127.9 kbit/s, which the report rounds to 128.
    data.samplesPerMp3Frame = 1152;
    data.mp3Frames.resize(383);
    data.audioBytes = 160000;
    data.maxSyncError = 0.0;
}

// Compares the whole text, so the order of the lines, the blank ones and the CRLFs are fixed as
// well. The sync error is shown negated, and a negated floating-point zero prints with its sign,
// hence "-0.0".
TEST(Report, TheTypicalFileGivesItsFifteenLines) {
    FlvFileData data;
    fillTypicalFile(data);
    const std::string text = buildReportText(data);
    EXPECT_EQ(text,
              "Video\r\n"
              "\r\n"
              "Codec: H.263\r\n"
              "Resolution: 320x240\r\n"
              "FPS: 25.0000 (25.0000 actual)\r\n"
              "Bitrate: 400 kbit/s\r\n"
              "\r\n"
              "Audio\r\n"
              "\r\n"
              "Codec: MP3\r\n"
              "Sample rate: 44100 Hz\r\n"
              "Channels: 2\r\n"
              "Bitrate: 128 kbit/s\r\n"
              "\r\n"
              "Max Synch Error: -0.0 ms");
    // The last line has no CRLF after it; with one, the split would give 16.
    EXPECT_EQ(lines(text).size(), 15u);
}

// Without a frame rate, a sample rate or frames there is no duration to divide by, and both bit
// rates must still print as 0. The expected text also depends on the member defaults of
// FlvFileData.
TEST(Report, AnEmptyRecordShowsTheInitialValues) {
    FlvFileData data;
    EXPECT_EQ(buildReportText(data),
              "Video\r\n\r\nCodec: \r\nResolution: 0x0\r\nFPS: 0.0000 (0.0000 actual)\r\n"
              "Bitrate: 0 kbit/s\r\n\r\nAudio\r\n\r\nCodec: \r\nSample rate: 0 Hz\r\n"
              "Channels: 0\r\nBitrate: 0 kbit/s\r\n\r\nMax Synch Error: -0.0 ms");
}

// One change to the typical record and the one line it is judged by. The change is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct LineCase {
    const char* what;
    void (*change)(FlvFileData&);
    size_t line;  // counting from 0
    const char* expected;
};

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// The numbers used below are 2 to 5 for the video codec, size, rates and bit rate, 9 for the audio
// codec, 12 for the audio bit rate and 14 for the sync error. A line added to the report shifts
// those after it.
TEST(Report, LinesFollowTheFields) {
    const LineCase cases[] = {
        {"sync error shown negated", [](FlvFileData& d) { d.maxSyncError = 12.5; }, 14,
         "Max Synch Error: -12.5 ms"},
        {"negative sync error shown positive", [](FlvFileData& d) { d.maxSyncError = -8; }, 14,
         "Max Synch Error: 8.0 ms"},
        {"PCM duration counts whole blocks",
         [](FlvFileData& d) {
             // 441000 bytes in blocks of 2 are 220500 samples, 10 s at 22050 Hz; that makes 352.8
             // kbit/s, shown as 353.
             d.audioCodec = AudioPcm;
             d.audioFormat.wfx.nSamplesPerSec = 22050;
             d.audioFormat.wfx.nChannels = 1;
             d.audioFormat.wfx.nBlockAlign = 2;
             d.audioBytes = 441000;
         },
         12, "Bitrate: 353 kbit/s"},
        {"PCM leaves out the last incomplete block",
         [](FlvFileData& d) {
             // one whole block of 60000 bytes and 59999 more: 1 ms of sound
             d.audioCodec = AudioPcm;
             d.audioFormat.wfx.nSamplesPerSec = 1000;
             d.audioFormat.wfx.nBlockAlign = 60000;
             // The duration drops the incomplete block but the byte count keeps it: 119999 * 8
             // bits in 1 ms are 959992 kbit/s.
             d.audioBytes = 119999;
         },
         12, "Bitrate: 959992 kbit/s"},
        // 250 entries and 250 frames of lead-in: 20 s, half the bit rate.
        {"the lead-in counts in the video duration", [](FlvFileData& d) { d.leadInFrames = 250; },
         5, "Bitrate: 200 kbit/s"},
        // 383 frames and 383 of silence: twice the duration, half the bit
        // rate of the file's bytes.
        {"MP3 silence counts in the duration", [](FlvFileData& d) { d.silentSamples = 383; }, 12,
         "Bitrate: 64 kbit/s"},
        {"PCM silence counts in the duration",
         [](FlvFileData& d) {
             d.audioCodec = AudioPcm;
             d.audioFormat.wfx.nSamplesPerSec = 22050;
             d.audioFormat.wfx.nBlockAlign = 2;
             d.audioBytes = 441000;
             // For PCM the silence is counted in samples, where the MP3 case above counts frames.
             // 220500 more samples double the 10 s, and 176.4 kbit/s is shown as 176.
             d.silentSamples = 220500;
         },
         12, "Bitrate: 176 kbit/s"},
        {"screen video is named", [](FlvFileData& d) { d.videoCodec = VideoScreen; }, 2,
         "Codec: Screen video"},
        {"screen video 2 is named", [](FlvFileData& d) { d.videoCodec = VideoScreen2; }, 2,
         "Codec: Screen video 2"},
        {"VP6", [](FlvFileData& d) { d.videoCodec = VideoVp6; }, 2, "Codec: VP6"},
        {"VP6 alpha", [](FlvFileData& d) { d.videoCodec = VideoVp6Alpha; }, 2,
         "Codec: VP6 with alpha"},
        {"an unknown video kind has no name",
         [](FlvFileData& d) { d.videoCodec = static_cast<CodecKind>(42); }, 2, "Codec: "},
        {"an audio kind in the video field has no name",
         [](FlvFileData& d) { d.videoCodec = AudioMp3; }, 2, "Codec: "},
        {"ADPCM", [](FlvFileData& d) { d.audioCodec = AudioAdpcm; }, 9, "Codec: ADPCM"},
        {"Nellymoser", [](FlvFileData& d) { d.audioCodec = AudioNellymoser; }, 9,
         "Codec: Nellymoser"},
        {"Nellymoser 8 kHz has the same name",
         [](FlvFileData& d) { d.audioCodec = AudioNellymoser8kMono; }, 9, "Codec: Nellymoser"},
        {"a codec without a duration has no bit rate",
         [](FlvFileData& d) { d.audioCodec = AudioAdpcm; }, 12, "Bitrate: 0 kbit/s"},
        {"MP3 without frames has no bit rate", [](FlvFileData& d) { d.mp3Frames.clear(); }, 12,
         "Bitrate: 0 kbit/s"},
        {"MP3 without a sample rate has no bit rate",
         [](FlvFileData& d) { d.audioFormat.wfx.nSamplesPerSec = 0; }, 12, "Bitrate: 0 kbit/s"},
        {"no frame rate, no video bit rate", [](FlvFileData& d) { d.frameRate = 0; }, 5,
         "Bitrate: 0 kbit/s"},
        {"an infinite frame rate gives no duration", [](FlvFileData& d) { d.frameRate = Infinity; },
         5, "Bitrate: 0 kbit/s"},
        {"a frame rate that is not a number gives no duration",
         [](FlvFileData& d) { d.frameRate = NotANumber; }, 5, "Bitrate: 0 kbit/s"},
        {"a negative frame rate gives no duration", [](FlvFileData& d) { d.frameRate = -25; }, 5,
         "Bitrate: 0 kbit/s"},
        {"a tiny frame rate gives no finite duration", [](FlvFileData& d) { d.frameRate = 1e-320; },
         5, "Bitrate: 0 kbit/s"},
        {"rates are shown as stored",
         [](FlvFileData& d) {
             d.frameRate = 30;
             d.actualFrameRate = 26.666666;
         },
         4, "FPS: 30.0000 (26.6667 actual)"},
        {"negative sizes print with their sign",
         [](FlvFileData& d) { d.videoFormat.biHeight = -240; }, 3, "Resolution: 320x-240"},
    };
    for (const LineCase& c : cases) {
        // A fresh record for each case keeps one change from leaking into the next.
        FlvFileData data;
        fillTypicalFile(data);
        c.change(data);
        const std::vector<std::string> got = lines(buildReportText(data));
        // Must stop the test on a wrong count, because the next line indexes got without a check.
        ASSERT_EQ(got.size(), 15u) << c.what;
        EXPECT_EQ(got[c.line], c.expected) << c.what;
    }
}

// Each rate alone has 301 digits before the decimal point, so the FPS line by itself would pass
// 511 characters. The report has to be cut, and what comes before that line must survive.
TEST(Report, HugeValuesStayWithinTheTextsCapacity) {
    FlvFileData data;
    fillTypicalFile(data);
    data.frameRate = 1e300;
    data.actualFrameRate = -1e300;
    data.maxSyncError = 1e300;
    const std::string text = buildReportText(data);
    EXPECT_LE(text.size(), 511u);
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix test.
    EXPECT_EQ(text.rfind("Video\r\n\r\nCodec: H.263\r\n", 0), 0u);
}

}  // namespace
}  // namespace corvalin::test
