// A small archive as users keep them, for doctor and convert over folders:
// good files of every served codec, damaged ones, files that are no FLV
// files, subfolders, a name with spaces and letters outside ASCII, a link
// that loops and a folder that cannot be read. The tests build it, and so
// does make_archive_tree for the Windows stage, which converts it under Wine.
//
//   demo.flv                      the bundled sample: H.263 and MP3
//   notes.txt                     no FLV name: not taken
//   2009/h263-pcm.flv             H.263 and 16-bit stereo PCM
//   2009/vp6.flv                  VP6 video alone
//   2009/vp6-alpha.flv            VP6 with alpha, video alone
//   2009/Vidéo d'été 日本.flv      MP3 sound alone
//   2009/deep/deeper/LOUD.FLV     H.263 and MP3, two levels down, in capitals
//   2009/deep/back -> ..          a link back to 2009: a loop, not followed
//   damaged/demo-cut.flv          the sample cut short: its last 70 102 bytes
//   damaged/mp3-junk.flv          H.263 and MP3, with bytes in no frame in one tag
//   damaged/h264.flv              H.264 video alone, which is not served
//   damaged/not-flv.flv           a RIFF file under an FLV name
//   locked/hidden.flv             in a folder nobody may read (when asked for)
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/flv_writer.h"

namespace corvalin::test {

struct ArchiveFile {
    const char* relative;    // below the archive's folder, in the order the walk takes them
    const char* editorGets;  // "video and audio", "video only", "audio only" or "nothing"
    bool converts;
};

// The files the walk takes, in its order: by the bytes of their paths.
inline const std::vector<ArchiveFile>& archiveFiles() {
    static const std::vector<ArchiveFile> files = {
        {"2009/Vid\xC3\xA9o d'\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.flv", "audio only", true},
        {"2009/deep/deeper/LOUD.FLV", "video and audio", true},
        {"2009/h263-pcm.flv", "video and audio", true},
        {"2009/vp6-alpha.flv", "video only", true},
        {"2009/vp6.flv", "video only", true},
        {"damaged/demo-cut.flv", "video and audio", true},
        {"damaged/h264.flv", "nothing", false},
        {"damaged/mp3-junk.flv", "video and audio", true},
        {"damaged/not-flv.flv", "nothing", false},
        {"demo.flv", "video and audio", true},
    };
    return files;
}

inline constexpr const char* LockedFolder = "locked";

namespace archive_detail {

namespace fs = std::filesystem;

inline Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void save(const fs::path& path, const Bytes& bytes) {
    FlvWriter writer;
    writer.raw(bytes).writeTo(path);
}

// Twenty-five frames at 25 fps, and beside each what audio gives.
enum class Sound { None, Mp3, Pcm };

inline Bytes h263File(Sound sound, bool junkInOneTag = false) {
    FlvWriter w;
    w.header(1, 9, sound == Sound::None ? 1 : 5);
    const Bytes mp3 = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    for (uint32_t i = 0; i < 25; ++i) {
        w.videoTag(i * 40, videoFlags(i == 0 ? 1 : 2, 2), h263Picture(352, 288, 300));
        if (sound == Sound::Mp3) {
            const bool junk = junkInOneTag && i == 12;
            w.audioTag(i * 40, audioFlags(2, 3, true, true),
                       junk ? concat({mp3, mp3, Bytes(200, 0x55)}) : concat({mp3, mp3}));
        }
        if (sound == Sound::Pcm) {
            Bytes block(7056);  // 40 ms of 16-bit stereo at 44100 Hz
            for (size_t b = 0; b < block.size(); ++b) block[b] = uint8_t(i * 3 + b * 7);
            w.audioTag(i * 40, audioFlags(0, 3, true, true), block);
        }
    }
    return w.bytes();
}

inline Bytes vp6File(bool alpha) {
    FlvWriter w;
    w.header(1, 9, 1);
    for (uint32_t i = 0; i < 25; ++i) {
        const Bytes frame = i == 0 ? vp6KeyFrame(320, 240, 3, 0, 200) : vp6InterFrame(150);
        const Bytes before = alpha ? Bytes{0, 0, 0, uint8_t(frame.size())} : Bytes{0};
        w.videoTag(i * 40, videoFlags(i == 0 ? 1 : 2, alpha ? 5 : 4), concat({before, frame}));
    }
    return w.bytes();
}

inline Bytes mp3File() {
    FlvWriter w;
    w.header(1, 9, 4);
    const Bytes mp3 = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    for (uint32_t i = 0; i < 40; ++i)
        w.audioTag(i * 1152 * 1000 / 44100, audioFlags(2, 3, true, true), mp3);
    return w.bytes();
}

inline Bytes h264File() {
    FlvWriter w;
    w.header(1, 9, 1);
    for (uint32_t i = 0; i < 10; ++i)
        w.videoTag(i * 40, videoFlags(i == 0 ? 1 : 2, 7), Bytes{1, 0, 0, 0, 0, 0, 0, 0x10, 0x65});
    return w.bytes();
}

}  // namespace archive_detail

// Writes the archive into root, which must exist. demo is samples/demo.flv.
inline void writeArchiveTree(const std::filesystem::path& root, const std::filesystem::path& demo,
                             bool withLockedFolder) {
    namespace fs = std::filesystem;
    using namespace archive_detail;
    fs::create_directories(root / "2009" / "deep" / "deeper");
    fs::create_directories(root / "damaged");
    const Bytes demoBytes = readAll(demo);
    save(root / "demo.flv", demoBytes);
    std::ofstream(root / "notes.txt") << "2009: holiday clips; damaged: what the old disk gave\n";
    save(root / "2009" / "h263-pcm.flv", h263File(Sound::Pcm));
    save(root / "2009" / "vp6.flv", vp6File(false));
    save(root / "2009" / "vp6-alpha.flv", vp6File(true));
    save(root / archiveFiles()[0].relative, mp3File());
    save(root / "2009" / "deep" / "deeper" / "LOUD.FLV", h263File(Sound::Mp3));
    fs::create_directory_symlink("..", root / "2009" / "deep" / "back");
    save(root / "damaged" / "demo-cut.flv",
         Bytes(demoBytes.begin(), demoBytes.end() - std::min<size_t>(70102, demoBytes.size())));
    save(root / "damaged" / "mp3-junk.flv", h263File(Sound::Mp3, true));
    save(root / "damaged" / "h264.flv", h264File());
    save(root / "damaged" / "not-flv.flv",
         Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    if (withLockedFolder) {
        fs::create_directory(root / LockedFolder);
        save(root / LockedFolder / "hidden.flv", demoBytes);
        fs::permissions(root / LockedFolder, fs::perms::none);
    }
}

}  // namespace corvalin::test
