// Real FLV files made by other writers, each with ffprobe's view of it: every
// video tag's payload offset, size and key flag, and the picture size, must
// agree with what ffprobe found.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "analysis/tag_scan.h"
#include "support/open_status.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path CorpusDir{CORVALIN_CORPUS_DIR};
const char* const CorpusAbsent = "CorpusFolderAbsent";

// The .flv files that have an ffprobe view beside them, or one stand-in
// name when the folder is not there, so that the test says it was skipped.
std::vector<std::string> corpusFiles() {
    std::vector<std::string> names;
    std::error_code error;
    if (fs::is_directory(CorpusDir, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(CorpusDir, error)) {
            const fs::path path = entry.path();
            if (path.extension() == ".flv" && fs::exists(path.string() + ".ffprobe.json"))
                names.push_back(path.filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back(CorpusAbsent);
    return names;
}

struct Packet {
    uint64_t pos;
    uint32_t size;
    bool key;
};

// ffprobe writes pos and size as strings.
uint64_t number(const json& value) {
    return value.is_string() ? std::stoull(value.get<std::string>()) : value.get<uint64_t>();
}

struct ProbeView {
    std::string videoCodec;
    std::string audioCodec;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Packet> video;
    std::vector<Packet> audio;
};

ProbeView readView(const fs::path& path) {
    std::ifstream in(path);
    const json view = json::parse(in);
    ProbeView out;
    for (const json& stream : view.value("streams", json::array())) {
        const std::string codec = stream.value("codec_name", "");
        if (stream.contains("width")) {
            out.videoCodec = codec;
            out.width = stream["width"].get<int32_t>();
            out.height = stream["height"].get<int32_t>();
        } else {
            out.audioCodec = codec;
        }
    }
    for (const json& packet : view.value("packets", json::array())) {
        const Packet p{number(packet["pos"]), uint32_t(number(packet["size"])),
                       packet.value("flags", "").find('K') != std::string::npos};
        (packet.value("codec_type", "") == "video" ? out.video : out.audio).push_back(p);
    }
    return out;
}

// How our index relates to ffprobe's packets, for the video codecs we cut:
// the kind, the skip bytes in front of our payload, and how many more bytes
// ffprobe keeps in its packet (VP6 with alpha keeps the alpha offset).
struct VideoCut {
    CodecKind kind;
    uint32_t skip;
    uint32_t probeExtra;
};
const std::map<std::string, VideoCut> VideoCuts{
    {"flv1", {VideoH263, 0, 0}},
    {"vp6f", {VideoVp6, 1, 0}},
    {"vp6a", {VideoVp6Alpha, 4, 3}},
    {"flashsv", {VideoScreen, 0, 0}},
    {"flashsv2", {VideoScreen2, 0, 0}},
};

// Picture sizes our probe knows. VP6's is the picture shown, the coded size
// less what the size-adjustment byte cuts, as ffprobe gives it.
const std::set<std::string> ProbedCodecs{"flv1", "vp6f", "vp6a", "flashsv", "flashsv2"};

const std::map<std::string, CodecKind> AudioKinds{
    {"mp3", AudioMp3}, {"pcm_s16le", AudioPcm}, {"aac", AudioNone}, {"pcm_alaw", AudioG711ALaw}};

// The entries of tags the file holds with a payload: ffprobe shows no packet
// for a tag that holds only its flags byte (and the codec's skip bytes), nor
// for a command frame, so those are checked against the file's own bytes and
// left out; the empty frames the analysis inserts have no place in the file.
std::vector<TagEntry> withPayload(const std::vector<TagEntry>& tags, const fs::path& file,
                                  uint32_t skip) {
    std::ifstream in(file, std::ios::binary);
    std::vector<TagEntry> out;
    for (const TagEntry& entry : tags) {
        if (entry.payloadOffset == 0 && entry.sizeAndFlags == 0) continue;
        if (entry.size() != 0) {
            out.push_back(entry);
            continue;
        }
        uint8_t head[12] = {};
        in.seekg(std::streamoff(entry.payloadOffset - 12 - skip));
        in.read(reinterpret_cast<char*>(head), sizeof head);
        const uint32_t dataSize = uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        const bool command = (head[11] >> 4) == 5;
        EXPECT_EQ(head[0], 9) << "an entry of no payload at " << entry.payloadOffset;
        EXPECT_TRUE(dataSize <= 1 + skip || command)
            << "an entry of no payload whose tag holds " << dataSize << " bytes";
    }
    return out;
}

// The recordings whose sound and picture do not start together: what keeps
// them in time. Every other file's sound and picture agree already, and keep
// every answer: no lead-in, no silence.
struct InTime {
    uint32_t leadInFrames;
    std::vector<SilenceRun> silence;
};
const std::map<std::string, InTime> MadeToKeepTime{
    // The sound starts 1475 ms after the picture: 56 frames of 26.12 ms.
    {"nginx-audio-late.flv", {0, {{0, 0, 56}}}},
    // The picture starts 275 ms after the sound: 7 frames of 40 ms.
    {"rtmpdump-join-mid.flv", {7, {}}},
};

class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, AgreesWithFfprobe) {
    if (GetParam() == CorpusAbsent)
        GTEST_SKIP() << "SKIPPED: the corpus folder " << CorpusDir
                     << " is absent or empty, so no real file was compared with ffprobe";
    const fs::path file = CorpusDir / GetParam();
    const ProbeView view = readView(file.string() + ".ffprobe.json");

    FlvFileData data;
    EXPECT_EQ(open(data, file.wstring().c_str()), OpenStatus::Opened);
    ASSERT_TRUE(data.file.isOpen());

    const auto cut = VideoCuts.find(view.videoCodec);
    const std::vector<TagEntry> video =
        withPayload(data.videoTags, file, cut != VideoCuts.end() ? cut->second.skip : 0);
    if (cut != VideoCuts.end()) {
        EXPECT_EQ(data.videoCodec, cut->second.kind);
        ASSERT_EQ(video.size(), view.video.size());
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE("video packet " + std::to_string(i));
            EXPECT_EQ(video[i].payloadOffset, view.video[i].pos + 12 + cut->second.skip);
            EXPECT_EQ(video[i].size(), view.video[i].size - cut->second.probeExtra);
            EXPECT_EQ(video[i].isKeyFrame(), view.video[i].key);
        }
    } else {
        // Codecs we do not serve (H.264): ffprobe hides their configuration
        // tags, so each of its packets must be one of our entries.
        EXPECT_EQ(data.videoCodec, VideoNone);
        EXPECT_GE(video.size(), view.video.size());
        for (const Packet& p : view.video)
            EXPECT_TRUE(
                std::any_of(video.begin(), video.end(),
                            [&](const TagEntry& e) { return e.payloadOffset == p.pos + 12; }))
                << "video packet at " << p.pos;
    }
    if (ProbedCodecs.count(view.videoCodec)) {
        EXPECT_EQ(data.videoFormat.biWidth, view.width);
        EXPECT_EQ(data.videoFormat.biHeight, view.height);
    }

    // Every audio packet is one of our audio tags; outside AAC, whose packet
    // leaves out its packet-type byte, with the same size.
    if (!view.audioCodec.empty()) {
        const auto kind = AudioKinds.find(view.audioCodec);
        if (kind != AudioKinds.end()) {
            EXPECT_EQ(data.audioCodec, kind->second);
        }
    }
    EXPECT_GE(data.audioTags.size(), view.audio.size());
    for (const Packet& p : view.audio) {
        const auto entry =
            std::find_if(data.audioTags.begin(), data.audioTags.end(),
                         [&](const TagEntry& e) { return e.payloadOffset == p.pos + 12; });
        ASSERT_NE(entry, data.audioTags.end()) << "audio packet at " << p.pos;
        if (view.audioCodec != "aac") {
            EXPECT_EQ(entry->size(), p.size) << "audio packet at " << p.pos;
        }
    }

    // These writers put whole MP3 frames in each tag: the frames cover every byte.
    if (data.audioCodec == AudioMp3) {
        std::vector<uint64_t> covered(data.audioTags.size(), 0);
        for (const Mp3FrameEntry& frame : data.mp3Frames)
            covered.at(frame.tagIndex) += frame.frameLength;
        for (size_t i = 0; i < data.audioTags.size(); ++i)
            EXPECT_EQ(covered[i], data.audioTags[i].size()) << "audio tag " << i;
    }

    const auto inTime = MadeToKeepTime.find(GetParam());
    const InTime expected = inTime != MadeToKeepTime.end() ? inTime->second : InTime{0, {}};
    EXPECT_EQ(data.leadInFrames, expected.leadInFrames);
    EXPECT_EQ(data.silence, expected.silence);

    // The record's invariants.
    ASSERT_EQ(data.audioTagStart.size(), data.audioTags.size());
    uint64_t start = 0;
    for (size_t i = 0; i < data.audioTags.size(); ++i) {
        EXPECT_EQ(data.audioTagStart[i], start);
        start += data.audioTags[i].size();
    }
    EXPECT_EQ(data.audioBytes, start);
    uint64_t videoBytes = 0;
    for (const TagEntry& entry : video) videoBytes += entry.size();
    EXPECT_EQ(data.videoBytes, videoBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(corpusFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace corvalin
