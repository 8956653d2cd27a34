// The file is opened shared, so other programs may write it while the editor
// holds it. A file that shrinks after open must not crash a read, and the
// host's buffer must never show bytes the read did not deliver: a read still
// answers what the index says, with the part the file no longer holds zeroed.
// A file that grows after open keeps the index as it was scanned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "module_host.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t Filler = 0xEE;  // never a byte of the files below

// Bodies of distinct, non-zero bytes, so that a stale or misplaced byte shows.
Bytes patterned(size_t length, uint8_t seed) {
    Bytes body(length);
    for (size_t i = 0; i < length; ++i) body[i] = uint8_t(1 + (seed * 31 + i) % 200);
    return body;
}

// H.263 video with MP3 audio, or with 16-bit stereo PCM.
Bytes interleaved(bool pcm, int tags, size_t frameBytes = 3000) {
    FlvWriter w;
    w.header();
    for (int i = 0; i < tags; ++i) {
        const uint32_t ts = uint32_t(i) * 40;
        w.videoTag(ts, videoFlags(i == 0 ? 1 : 2, 2),
                   concat({h263Picture(352, 288, 16), patterned(frameBytes + size_t(i) * 7, uint8_t(i))}));
        if (pcm) {
            w.audioTag(ts, audioFlags(0, 3, true, true), patterned(1764, uint8_t(100 + i)));
        } else {
            Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
            const Bytes tail = patterned(frame.size() - 4, uint8_t(100 + i));
            std::copy(tail.begin(), tail.end(), frame.begin() + 4);
            w.audioTag(ts, audioFlags(2, 3, true, true), frame);
        }
    }
    return w.bytes();
}

// What a read may leave in the host's buffer once the file has shrunk: the
// bytes the file held at open, as far as any arrived, and zeros after them.
// Nothing of the buffer's earlier contents remains.
::testing::AssertionResult deliveredThenZeros(const Bytes& read, const Bytes& original) {
    size_t arrived = 0;
    while (arrived < read.size() && arrived < original.size() && read[arrived] == original[arrived])
        ++arrived;
    for (size_t i = arrived; i < read.size(); ++i) {
        if (read[i] != 0)
            return ::testing::AssertionFailure()
                   << "byte " << i << " of " << read.size() << " is " << int(read[i])
                   << " after " << arrived << " delivered bytes";
    }
    return ::testing::AssertionSuccess();
}

struct Recorded {
    int64_t position;  // where the sample lies, for video
    Bytes data;
};

// Every sample of a stream as read right after open.
std::vector<Recorded> readEvery(Xsts* stream, Xvds* video) {
    std::vector<Recorded> samples;
    const StreamDescription info = streamInfo(stream);
    for (int64_t sample = 0; sample < info.sampleCount;) {
        const ReadResult read = readSample(stream, sample, 4096, Filler);
        EXPECT_TRUE(read.answered) << sample;
        samples.push_back({video ? sampleInfo(video, sample).bytePosition : -1, read.data});
        sample += read.samples ? read.samples : 1;
    }
    return samples;
}

void expectSameIndex(OpenedFile& opened, const std::vector<Recorded>& video,
                     const std::vector<Recorded>& audio, bool exact) {
    const std::vector<Recorded> videoNow = readEvery(opened.videoStream(), opened.video.get());
    const std::vector<Recorded> audioNow = readEvery(opened.audioStream(), nullptr);
    ASSERT_EQ(videoNow.size(), video.size());
    ASSERT_EQ(audioNow.size(), audio.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(videoNow[i].position, video[i].position) << "video " << i;
        ASSERT_EQ(videoNow[i].data.size(), video[i].data.size()) << "video " << i;
        if (exact)
            EXPECT_EQ(videoNow[i].data, video[i].data) << "video " << i;
        else
            EXPECT_TRUE(deliveredThenZeros(videoNow[i].data, video[i].data)) << "video " << i;
    }
    for (size_t i = 0; i < audio.size(); ++i) {
        ASSERT_EQ(audioNow[i].data.size(), audio[i].data.size()) << "audio " << i;
        if (exact)
            EXPECT_EQ(audioNow[i].data, audio[i].data) << "audio " << i;
        else
            EXPECT_TRUE(deliveredThenZeros(audioNow[i].data, audio[i].data)) << "audio " << i;
    }
}

struct ShrinkCase {
    const char* name;
    bool pcm;
    double keep;  // the share of the file that is left
};

void PrintTo(const ShrinkCase& c, std::ostream* out) { *out << c.name; }

class ShrinkingFile : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkingFile, ReadsAnswerAsIndexedWithTheMissingBytesZeroed) {
    const ShrinkCase& c = GetParam();
    const Bytes content = interleaved(c.pcm, 12);
    TempFile file(content);
    OpenedFile opened(file.widePath());
    opened.takeSources();
    ASSERT_TRUE(opened.video && opened.audio);
    const std::vector<Recorded> video = readEvery(opened.videoStream(), opened.video.get());
    const std::vector<Recorded> audio = readEvery(opened.audioStream(), nullptr);

    fs::resize_file(file.path(), uint64_t(double(content.size()) * c.keep));
    expectSameIndex(opened, video, audio, false);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShrinkingFile,
                         ::testing::Values(ShrinkCase{"mp3_to_nothing", false, 0.0},
                                           ShrinkCase{"mp3_to_half", false, 0.5},
                                           ShrinkCase{"mp3_by_a_little", false, 0.97},
                                           ShrinkCase{"pcm_to_nothing", true, 0.0},
                                           ShrinkCase{"pcm_to_half", true, 0.5},
                                           ShrinkCase{"pcm_by_a_little", true, 0.97}),
                         [](const ::testing::TestParamInfo<ShrinkCase>& info) {
                             return std::string(info.param.name);
                         });

// Without reads in between: the first read after the cut meets the missing
// bytes, in a buffer full of the host's earlier bytes. The file is far larger
// than what the stream keeps in memory from the scan, and the cut falls into
// the first frame, so the read has to go to the shrunk file.
TEST(ShrinkingFile, FirstReadAfterTheCutZeroesWhatIsMissing) {
    const Bytes content = interleaved(false, 60, 30000);
    TempFile file(content);
    OpenedFile opened(file.widePath());
    opened.takeSources();
    ASSERT_TRUE(opened.video);
    Xsts* stream = opened.videoStream();
    const SampleDescription where = sampleInfo(opened.video.get(), 0);
    ASSERT_GE(where.bytePosition, 0);

    fs::resize_file(file.path(), uint64_t(where.bytePosition) + 100);
    const ReadResult read = readSample(stream, 0, 1, Filler);
    ASSERT_TRUE(read.answered);
    EXPECT_EQ(read.samples, 1u);
    ASSERT_GT(read.bytes, 100u);
    const Bytes original = bytesAt(content, uint64_t(where.bytePosition), read.bytes);
    EXPECT_EQ(Bytes(read.data.begin(), read.data.begin() + 100), Bytes(original.begin(), original.begin() + 100));
    EXPECT_TRUE(deliveredThenZeros(read.data, original));
}

TEST(GrowingFile, IndexStaysAsScanned) {
    for (bool pcm : {false, true}) {
        SCOPED_TRACE(pcm ? "PCM" : "MP3");
        const Bytes content = interleaved(pcm, 8);
        TempFile file(content);
        OpenedFile opened(file.widePath());
        opened.takeSources();
        ASSERT_TRUE(opened.video && opened.audio);
        const StreamDescription videoBefore = streamInfo(opened.videoStream());
        const StreamDescription audioBefore = streamInfo(opened.audioStream());
        const std::vector<Recorded> video = readEvery(opened.videoStream(), opened.video.get());
        const std::vector<Recorded> audio = readEvery(opened.audioStream(), nullptr);

        // Another writer appends as many tags again.
        const Bytes more = interleaved(pcm, 16);
        std::ofstream out(file.path(), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(more.data()) + 13, std::streamsize(more.size() - 13));
        out.close();
        ASSERT_EQ(fs::file_size(file.path()), content.size() + more.size() - 13);

        EXPECT_EQ(streamInfo(opened.videoStream()).sampleCount, videoBefore.sampleCount);
        EXPECT_EQ(streamInfo(opened.audioStream()).sampleCount, audioBefore.sampleCount);
        expectSameIndex(opened, video, audio, true);
    }
}

}  // namespace
}  // namespace corvalin::test
