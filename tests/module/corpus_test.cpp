// Every sample of every real file in the corpus, read through the module and
// compared with the file itself at the places that ffprobe, an independent
// reader, says the tags lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

struct Packet {
    uint64_t tagPosition;
    uint32_t size;
    bool key;
};

struct ProbeView {
    std::string videoCodec, audioCodec;
    std::vector<Packet> video, audio;
};

ProbeView readProbeView(const fs::path& path) {
    std::ifstream in(path);
    const nlohmann::json json = nlohmann::json::parse(in);
    ProbeView view;
    for (const auto& stream : json.at("streams")) {
        const std::string name = stream.value("codec_name", "");
        (stream.contains("width") ? view.videoCodec : view.audioCodec) = name;
    }
    for (const auto& packet : json.at("packets")) {
        const Packet p{std::stoull(packet.at("pos").get<std::string>()),
                       static_cast<uint32_t>(std::stoul(packet.at("size").get<std::string>())),
                       packet.at("flags").get<std::string>().find('K') != std::string::npos};
        (packet.at("codec_type") == "video" ? view.video : view.audio).push_back(p);
    }
    return view;
}

Bytes readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> corpusFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(CORVALIN_CORPUS_DIR, error))
        if (entry.path().extension() == ".flv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Where the payload a read returns begins after the tag's first data byte,
// and how much of ffprobe's packet it leaves out: VP6 has one skip byte,
// VP6 with alpha four, of which ffprobe keeps the three of the alpha offset.
struct VideoCut {
    uint32_t skip;
    uint32_t keptByProbe;
};

bool servedVideo(const std::string& codec, VideoCut& cut) {
    if (codec == "flv1")
        cut = {0, 0};
    else if (codec == "vp6f")
        cut = {1, 0};
    else if (codec == "vp6a")
        cut = {4, 3};
    else if (codec == "flashsv" || codec == "flashsv2")
        cut = {0, 0};
    else
        return false;
    return true;
}

Bytes slice(const Bytes& bytes, uint64_t position, size_t count) {
    if (position > bytes.size() || count > bytes.size() - position) return {};
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(position),
                 bytes.begin() + static_cast<ptrdiff_t>(position + count));
}

class CorpusTest : public PluginHostTest {
protected:
    void SetUp() override {
        if (corpusFiles().empty()) GTEST_SKIP() << "no FLV files in " << CORVALIN_CORPUS_DIR;
        PluginHostTest::SetUp();
    }

    void checkVideo(Xifl* file, const ProbeView& view, const Bytes& bytes) {
        leadInFrames = 0;
        VideoCut cut{};
        Ref<Xvds> video;
        const bool served = servedVideo(view.videoCodec, cut);
        ASSERT_EQ(file->getVideoSource(0, &video.table), served) << view.videoCodec;
        if (!served) return;
        Xsts* stream = lookUp<Xsts>(video.table);
        StreamDescription info{};
        stream->getStreamInfo(info);
        EXPECT_NE(info.rateDenominator, 0u);
        ASSERT_GE(info.sampleCount, static_cast<int64_t>(view.video.size()));

        size_t next = 0;  // the next packet of ffprobe's that a frame with bytes must be
        Bytes buffer;
        for (int64_t i = 0; i < info.sampleCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "sample " << i);
            SampleDescription sample{};
            video->getSampleInfo(i, sample);
            uint32_t size = 0, samples = 0;
            ASSERT_TRUE(stream->readSamples(i, 1, nullptr, 0, &size, &samples));
            ASSERT_EQ(samples, 1u);
            if (sample.typeChar == 'D') {
                EXPECT_EQ(size, 0u);
                EXPECT_EQ(sample.bytePosition, -1);
                continue;
            }
            if (size == 0 && sample.bytePosition == -1) {
                // A frame of the lead-in, in front of the file's first picture.
                EXPECT_EQ(next, 0u) << "a lead-in frame after a picture";
                EXPECT_TRUE(video->isKey(i));
                ++leadInFrames;
                continue;
            }
            if (size == 0) {
                // A key frame whose tag holds only its flags byte (and the
                // codec's skip bytes): ffprobe shows no packet for it.
                const Bytes head =
                    slice(bytes, static_cast<uint64_t>(sample.bytePosition) - 12 - cut.skip, 12);
                ASSERT_EQ(head.size(), 12u);
                EXPECT_EQ(head[0], 9);
                EXPECT_LE(uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3], 1 + cut.skip);
                continue;
            }
            ASSERT_LT(next, view.video.size()) << "more frames than the file has tags";
            const Packet& packet = view.video[next++];
            EXPECT_EQ(sample.bytePosition,
                      static_cast<int64_t>(packet.tagPosition + 12 + cut.skip));
            EXPECT_EQ(size, packet.size - cut.keptByProbe);
            EXPECT_EQ(sample.typeChar == 'K', packet.key);
            EXPECT_EQ(video->isKey(i), packet.key);
            buffer.assign(size, 0);
            ASSERT_TRUE(stream->readSamples(i, 1, buffer.data(), size, &size, &samples));
            EXPECT_EQ(buffer, slice(bytes, static_cast<uint64_t>(sample.bytePosition), size));
        }
        EXPECT_EQ(next, view.video.size()) << "every tag is a frame";
    }

    // The frames of each tag lie back to back from its first payload byte, so
    // every frame the module reads must be found at the running position
    // inside one of ffprobe's audio packets, packets taken in file order.
    void checkMp3(Xifl* file, const ProbeView& view, const Bytes& bytes) {
        Ref<Xads> audio;
        // The sound the plug-in decodes is checked against ffmpeg's decode
        // elsewhere (tests/cli/decoded_sound_test.cpp).
        static const std::set<std::string> decoded{"adpcm_swf", "nellymoser", "pcm_alaw",
                                                   "pcm_mulaw", "speex"};
        const bool served = view.audioCodec == "mp3" || decoded.count(view.audioCodec);
        ASSERT_EQ(file->getAudioSource(0, &audio.table), served) << view.audioCodec;
        if (view.audioCodec != "mp3") return;
        Xsts* stream = lookUp<Xsts>(audio.table);
        StreamDescription info{};
        stream->getStreamInfo(info);
        ASSERT_GT(info.sampleCount, 0);
        EXPECT_NE(info.rateDenominator, 0u);

        size_t packet = 0;
        uint64_t cursor = view.audio.empty() ? 0 : view.audio[0].tagPosition + 12;
        Bytes buffer(8192);
        silentFrames = 0;
        for (int64_t i = 0; i < info.sampleCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "frame " << i);
            uint32_t size = 0, samples = 0;
            ASSERT_TRUE(stream->readSamples(i, 1, buffer.data(), 8192, &size, &samples));
            ASSERT_EQ(samples, 1u);
            ASSERT_GE(size, 4u);
            EXPECT_EQ(buffer[0], 0xFF);
            EXPECT_EQ(buffer[1] & 0xE0, 0xE0) << "a frame starts with its sync word";
            const Bytes frame(buffer.begin(), buffer.begin() + size);
            if (cursor + size > bytes.size() || slice(bytes, cursor, size) != frame) {
                // Silence the plug-in serves where the sound is missing: the
                // stream's header, without CRC and padding, and nothing else.
                Bytes silent(frame.size(), 0);
                std::copy(frame.begin(), frame.begin() + 4, silent.begin());
                if (frame == silent && (frame[1] & 1) && !(frame[2] & 2)) {
                    ++silentFrames;
                    continue;
                }
            }
            for (;;) {
                ASSERT_LT(packet, view.audio.size()) << "a frame that no tag holds";
                const uint64_t end = view.audio[packet].tagPosition + 12 + view.audio[packet].size;
                if (cursor + size <= end && slice(bytes, cursor, size) == frame) break;
                if (++packet < view.audio.size()) cursor = view.audio[packet].tagPosition + 12;
            }
            cursor += size;
        }
        uint32_t size = 1, samples = 1;
        EXPECT_TRUE(stream->readSamples(info.sampleCount, 1, buffer.data(), 8192, &size, &samples));
        EXPECT_EQ(samples, 0u);
    }

    // What the last file was served that it does not hold.
    int64_t leadInFrames = 0;
    int64_t silentFrames = 0;
};

// The two live recordings whose sound and picture do not start together, and
// what the plug-in serves to keep them in time: lead-in frames and silent
// frames. Every other file gets neither.
struct Served {
    int64_t leadInFrames;
    int64_t silentFrames;
};
const std::map<std::string, Served> KeptInTime{{"nginx-audio-late.flv", {0, 56}},
                                               {"rtmpdump-join-mid.flv", {7, 0}}};

TEST_F(CorpusTest, EverySampleOfEveryFileReadsTheBytesWhereTheTagsAre) {
    for (const fs::path& path : corpusFiles()) {
        SCOPED_TRACE(path.filename().string());
        const ProbeView view = readProbeView(path.string() + ".ffprobe.json");
        const Bytes bytes = readWholeFile(path);
        errors.clear();
        Ref<Xifl> file;
        open(file, fromUtf8(path.string()));
        EXPECT_TRUE(errors.messages().empty());
        checkVideo(file.table, view, bytes);
        checkMp3(file.table, view, bytes);
        const auto kept = KeptInTime.find(path.filename().string());
        const Served expected = kept == KeptInTime.end() ? Served{0, 0} : kept->second;
        EXPECT_EQ(leadInFrames, expected.leadInFrames);
        EXPECT_EQ(silentFrames, expected.silentFrames);

        ::testing::internal::CaptureStdout();
        file->showInfo(nullptr);
        const std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 14) << report;
    }
}

}  // namespace
}  // namespace corvalin::test
