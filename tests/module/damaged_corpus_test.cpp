// One picture's tag header damaged a quarter of the way into each real file,
// the bundled sample and the fuzzer's seeds, each of the ways headers get
// damaged, the copies in a temporary folder: through the module the editor
// gets at least as many pictures and MP3 frames as ffprobe, an independent
// reader, reads from the same damaged file, more pictures where the header
// claims past the end, and every picture it gets is one the undamaged file
// holds, in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "cli/ffmpeg_tools.h"
#include "plugin_host.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

// The bundled sample, the fuzzer's seeds that are not damaged already, and
// the real files of the corpus.
std::vector<fs::path> undamagedFiles() {
    const fs::path source(CORVALIN_SOURCE_DIR);
    std::vector<fs::path> files{source / "samples" / "demo.flv"};
    std::error_code error;
    for (const fs::path& folder : {source / "fuzz" / "seeds", fs::path(CORVALIN_CORPUS_DIR)})
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".flv") files.push_back(entry.path());
    std::sort(files.begin() + 1, files.end());
    const auto damaged = [](const fs::path& path) {
        static const std::vector<std::string> names = {
            "mp3-hole-cut-by-size.flv",          "mp3-cut-by-size-picture-off-by-16.flv",
            "vp6-pcm16-zeroed-sound-header.flv", "metadata-size-high-byte-flipped.flv",
            "zero-trailers-damaged-headers.flv", "damaged-headers-id3-closed-by-lost-tag.flv"};
        return std::find(names.begin(), names.end(), path.filename().string()) != names.end();
    };
    files.erase(std::remove_if(files.begin(), files.end(), damaged), files.end());
    return files;
}

// The first tag at or after a quarter of the file, of the type asked for,
// that another tag of that type follows, found by walking the undamaged
// file's headers; 0 when there is none. Of the last picture's header the
// file holds nothing after it that could tell a damaged size: ffprobe reads
// what the header claims where the file holds it, and the plug-in, as at a
// file cut short, leaves it out (a file of two pictures among the seeds).
uint64_t tagAQuarterIn(const Bytes& bytes, uint8_t type) {
    uint64_t position = uint64_t(readBig32(bytes.data() + 5)) + 4;
    uint64_t found = 0;
    while (position + 11 <= bytes.size()) {
        if (bytes[position] == type) {
            if (found != 0) return found;
            if (position >= bytes.size() / 4) found = position;
        }
        position += readBig24(bytes.data() + position + 1) + 15;
    }
    return 0;
}

// What ffprobe reads: its packets of each stream.
struct Probed {
    uint64_t video = 0, audio = 0;
};

Probed probe(const fs::path& path) {
    const ProgramRun run =
        runProgram(Ffprobe, {"-v", "error", "-count_packets", "-show_entries",
                             "stream=codec_type,nb_read_packets", "-of", "json", path.string()});
    Probed probed;
    const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
    if (json.is_discarded() || !json.contains("streams")) return probed;
    for (const auto& stream : json["streams"]) {
        const uint64_t packets = std::stoull(stream.value("nb_read_packets", "0"));
        (stream.value("codec_type", "") == "video" ? probed.video : probed.audio) = packets;
    }
    return probed;
}

// What the editor gets: the pictures, each a frame of bytes, and the MP3
// frames of the file, without the silence the plug-in serves where sound is
// missing. (Neither the sample nor the corpus holds PCM.)
struct Served {
    bool video = false, mp3 = false;
    std::vector<Bytes> pictures;
    uint64_t mp3Frames = 0;
};

class DamagedCorpus : public PluginHostTest {
protected:
    void SetUp() override {
        if (Ffprobe.empty()) GTEST_SKIP() << "ffprobe is not installed";
        PluginHostTest::SetUp();
    }

    Served serve(const fs::path& path) {
        Served served;
        Ref<Xifl> file;
        open(file, fromUtf8(path.string()));
        Ref<Xvds> video;
        if (file->getVideoSource(0, &video.table)) {
            served.video = true;
            Xsts* stream = lookUp<Xsts>(video.table);
            StreamDescription info{};
            stream->getStreamInfo(info);
            for (int64_t i = 0; i < info.sampleCount; ++i) {
                uint32_t bytes = 0, samples = 0;
                stream->readSamples(i, 1, nullptr, 0, &bytes, &samples);
                if (bytes == 0) continue;  // an empty frame
                Bytes picture(bytes);
                stream->readSamples(i, 1, picture.data(), bytes, &bytes, &samples);
                served.pictures.push_back(std::move(picture));
            }
        }
        Ref<Xads> audio;
        if (file->getAudioSource(0, &audio.table) &&
            lookUp<Xsts>(audio.table)->getFormatSize() == 30) {
            served.mp3 = true;
            Xsts* stream = lookUp<Xsts>(audio.table);
            StreamDescription info{};
            stream->getStreamInfo(info);
            Bytes frame(1 << 16);
            for (int64_t i = 0; i < info.sampleCount; ++i) {
                uint32_t bytes = 0, samples = 0;
                stream->readSamples(i, 1, frame.data(), uint32_t(frame.size()), &bytes, &samples);
                // A silent frame is the stream's header, without CRC and
                // padding, and zero bytes.
                const bool silent = bytes > 4 && (frame[1] & 1) && !(frame[2] & 2) &&
                                    std::all_of(frame.begin() + 4, frame.begin() + bytes,
                                                [](uint8_t b) { return b == 0; });
                if (!silent) ++served.mp3Frames;
            }
        }
        return served;
    }
};

// Whether every picture of part appears in whole, in the same order.
bool inOrderIn(const std::vector<Bytes>& part, const std::vector<Bytes>& whole) {
    size_t at = 0;
    for (const Bytes& picture : part) {
        while (at < whole.size() && whole[at] != picture) ++at;
        if (at == whole.size()) return false;
        ++at;
    }
    return true;
}

TEST_F(DamagedCorpus, TheEditorGetsAtLeastWhatFfprobeReads) {
    struct Row {
        const char* name;
        HeaderDamage damage;
        uint64_t pictures = 0, probedPictures = 0, whole = 0;
        uint64_t mp3Frames = 0, probedMp3 = 0;
    };
    Row rows[] = {{"the size's low byte 16 more", HeaderDamage::SizeLowBytePlus16},
                  {"the size's low byte 16 less", HeaderDamage::SizeLowByteMinus16},
                  {"8 zero bytes over the header", HeaderDamage::ZeroBytesOverHead},
                  {"the size's high byte flipped", HeaderDamage::SizeHighByteFlipped},
                  {"the type's top bit set", HeaderDamage::TypeTopBitSet}};
    TempFolder folder;
    size_t files = 0;
    for (const fs::path& path : undamagedFiles()) {
        const Bytes bytes = fileBytes(path);
        const Served whole = serve(path);
        // A picture's header is damaged, as pictures are what the editor
        // shows; files the editor gets no picture from are left out.
        if (!whole.video) continue;
        const uint64_t tag = tagAQuarterIn(bytes, TagTypeVideo);
        if (tag == 0) continue;
        ++files;
        for (Row& row : rows) {
            SCOPED_TRACE(path.filename().string() + ", " + row.name);
            Bytes damaged = bytes;
            damageTagHeader(damaged, tag, row.damage);
            const fs::path copy = folder / path.filename().string();
            FlvWriter().raw(damaged).writeTo(copy);
            const Probed probed = probe(copy);
            const Served served = serve(copy);
            EXPECT_TRUE(inOrderIn(served.pictures, whole.pictures))
                << "a picture the undamaged file does not hold, or out of its order";
            row.pictures += served.pictures.size();
            row.probedPictures += probed.video;
            row.whole += whole.pictures.size();
            if (whole.mp3) {
                row.mp3Frames += served.mp3Frames;
                row.probedMp3 += probed.audio;
            }
            if (row.damage == HeaderDamage::TypeTopBitSet) {
                // A tag of no known type is passed over, as ever: the walk
                // reaches the end, and only the tag is lost. ffprobe takes
                // the type's low five bits and reads it.
                EXPECT_GE(served.pictures.size() + 1, whole.pictures.size());
                EXPECT_EQ(served.mp3Frames, whole.mp3Frames);
                continue;
            }
            EXPECT_GE(served.pictures.size(), probed.video);
            if (whole.mp3) {
                EXPECT_GE(served.mp3Frames, probed.audio);
            }
        }
    }
    EXPECT_GT(files, 10u);
    std::printf("%zu files, a picture's header damaged in each\n", files);
    if (!fs::is_directory(CORVALIN_CORPUS_DIR))
        std::printf("the corpus at %s is absent: only the project's own files were damaged\n",
                    CORVALIN_CORPUS_DIR);
    for (const Row& row : rows) {
        std::printf("%-30s %llu of %llu pictures (ffprobe %llu), %llu MP3 frames (ffprobe %llu)\n",
                    row.name, (unsigned long long)row.pictures, (unsigned long long)row.whole,
                    (unsigned long long)row.probedPictures, (unsigned long long)row.mp3Frames,
                    (unsigned long long)row.probedMp3);
        if (row.damage == HeaderDamage::SizeHighByteFlipped) {
            EXPECT_GT(row.pictures, row.probedPictures) << "a claim past the end beats ffprobe";
        }
    }
}

}  // namespace
}  // namespace corvalin::test
