// Files of the sound the plug-in decodes, each beside ffmpeg's decode of the
// same sound (NAME.s16le, 16-bit little-endian, the channels interleaved),
// which the plug-in's samples must equal: exactly for ADPCM and G.711, within
// 1 per sample for Nellymoser and Speex, whose decoders compute in floating
// point. Some are ffmpeg's own encodes, others the tests' writer makes from
// them or from bytes of its own, for what ffmpeg does not write: Nellymoser
// at 5512 Hz and with the stereo bit set, ADPCM of 2-, 3- and 5-bit codes and
// tags that cut a block, G.711 stereo, Speex with several frames a tag, with
// the stereo bit and in GStreamer's layout, narrowband and ultra-wideband
// Speex behind a header.
//
// ffmpeg's Speex decoder takes one frame from each packet, so the sound of a
// file with several frames a tag is decoded by ffmpeg from the encode of the
// same sound with one frame a tag: the frames are the same, only packed
// otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {

struct SoundFile {
    std::string name;  // NAME.flv and NAME.s16le in the folder
    int tolerance;     // the largest difference of a sample from ffmpeg's
    uint32_t rate;     // served
    unsigned channels;
};

namespace sound_files {

namespace fs = std::filesystem;

// A tone that swells and fades, with some noise: the quiet bands of
// Nellymoser get its noise fill, Speex its pitch and filters.
inline std::string source(uint32_t rate, unsigned channels, double seconds = 3) {
    std::string expression = "0.4*sin(2*PI*440*t)*sin(PI*t/3)+0.05*(random(0)-0.5)";
    if (channels == 2) expression += "|0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5)";
    return "aevalsrc=" + expression + ":s=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds);
}

struct AudioTag {
    uint32_t timestamp;
    uint8_t flags;
    Bytes payload;
};

// The audio tags of an FLV file, in file order.
inline std::vector<AudioTag> audioTags(const Bytes& file) {
    std::vector<AudioTag> tags;
    size_t at = 13;
    while (at + 11 <= file.size()) {
        const uint32_t size =
            uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        const uint32_t stamp = uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 |
                               uint32_t(file[at + 5]) << 8 | file[at + 6];
        if (at + 11 + size > file.size()) break;
        if (file[at] == TagTypeAudio && size >= 1)
            tags.push_back({stamp, file[at + 11],
                            Bytes(file.begin() + ptrdiff_t(at + 12),
                                  file.begin() + ptrdiff_t(at + 11 + size))});
        at += 11 + size + 4;
    }
    return tags;
}

inline Bytes soundOnly(const std::vector<AudioTag>& tags) {
    FlvWriter w;
    w.header(1, 9, 4);
    for (const AudioTag& tag : tags) w.audioTag(tag.timestamp, tag.flags, tag.payload);
    return w.bytes();
}

// The packets ffprobe shows of a file, from its hexadecimal dump.
inline std::vector<Bytes> packetsOf(const std::string& ffprobe, const fs::path& file) {
    const ProgramRun run =
        runProgram(ffprobe, {"-v", "error", "-show_packets", "-show_data", file.string()});
    std::vector<Bytes> packets;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "[PACKET]") packets.emplace_back();
        const size_t colon = line.find(": ");
        if (packets.empty() || line.size() < 10 || colon != 8) continue;
        const std::string hex = line.substr(10, 40);
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
            if (hex[i] == ' ') continue;
            if (hex[i + 1] == ' ') break;
            packets.back().push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
            ++i;
        }
    }
    return packets;
}

}  // namespace sound_files

// Writes every file and its decode into folder. Empty, with error set, when
// ffmpeg cannot make them.
inline std::vector<SoundFile> makeSoundFiles(const std::filesystem::path& folder,
                                             std::string& error) {
    using namespace sound_files;
    const std::string ffmpeg = findOnPath("ffmpeg");
    const std::string ffprobe = findOnPath("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) {
        error = "ffmpeg or ffprobe is not installed";
        return {};
    }
    std::vector<SoundFile> files;
    auto path = [&](const std::string& name, const char* extension) {
        return (folder / (name + extension)).string();
    };
    auto run = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"-v", "error", "-y"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const ProgramRun made = runProgram(ffmpeg, all);
        if (made.status != 0 && error.empty()) error = "ffmpeg failed: " + made.err;
        return made.status == 0;
    };
    auto decode = [&](const std::string& from, const std::string& name) {
        return run({"-i", from, "-f", "s16le", path(name, ".s16le")});
    };
    // ffmpeg's encode, and its decode of the same file.
    auto encoded = [&](const std::string& name, uint32_t rate, unsigned channels,
                       const std::vector<std::string>& codec, int tolerance, uint32_t served) {
        std::vector<std::string> arguments{"-f", "lavfi", "-i", source(rate, channels)};
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        arguments.insert(arguments.end(), {"-f", "flv", path(name, ".flv")});
        if (run(arguments) && decode(path(name, ".flv"), name))
            files.push_back({name, tolerance, served, channels});
    };
    // A file the writer makes, decoded by ffmpeg as it is.
    auto written = [&](const std::string& name, const Bytes& flv, int tolerance, uint32_t rate,
                       unsigned channels) {
        FlvWriter().raw(flv).writeTo(path(name, ".flv"));
        if (decode(path(name, ".flv"), name)) files.push_back({name, tolerance, rate, channels});
    };
    auto tagsOf = [&](const std::string& name) { return audioTags(fileBytes(path(name, ".flv"))); };

    // Nellymoser at every rate ffmpeg encodes (sound formats 5, 4 and 6).
    for (uint32_t rate : {8000u, 16000u, 11025u, 22050u, 44100u})
        encoded("nellymoser-" + std::to_string(rate), rate, 1, {"-c:a", "nellymoser"}, 1, rate);
    // Format 6 with rate code 0 (5512 Hz), and with the stereo bit: the
    // codec has one channel.
    std::vector<AudioTag> nelly = tagsOf("nellymoser-11025");
    for (AudioTag& tag : nelly) tag.flags = audioFlags(6, 0, true, false);
    written("nellymoser-5512", soundOnly(nelly), 1, 5512, 1);
    for (AudioTag& tag : nelly) tag.flags = audioFlags(6, 2, true, true);
    written("nellymoser-stereo-bit", soundOnly(nelly), 1, 22050, 1);

    // ADPCM as ffmpeg writes it (4-bit codes, a block a tag), mono and
    // stereo; then codes of 2, 3 and 5 bits from the writer, in tags that end
    // inside a block, the last ones within a block's header.
    encoded("adpcm-22050-mono", 22050, 1, {"-c:a", "adpcm_swf"}, 0, 22050);
    encoded("adpcm-44100-stereo", 44100, 2, {"-ac", "2", "-c:a", "adpcm_swf"}, 0, 44100);
    std::mt19937 random(32);
    for (unsigned codeBits : {2u, 3u, 5u}) {
        for (unsigned channels : {1u, 2u}) {
            FlvWriter w;
            w.header(1, 9, 4);
            const size_t sizes[] = {3000, 1537, 4, 2, 777, 2600};
            uint32_t stamp = 0;
            for (size_t size : sizes) {
                Bytes payload(size);
                for (uint8_t& byte : payload) byte = uint8_t(random());
                payload[0] = uint8_t((payload[0] & 0x3F) | ((codeBits - 2) << 6));
                w.audioTag(stamp, audioFlags(1, 2, true, channels == 2), payload);
                stamp += 100;
            }
            written("adpcm-" + std::to_string(codeBits) + "bit-" + std::to_string(channels) + "ch",
                    w.bytes(), 0, 22050, channels);
        }
    }

    // G.711 as ffmpeg writes it, and mu-law stereo in tags of odd sizes.
    encoded("alaw-8000", 8000, 1, {"-c:a", "pcm_alaw"}, 0, 8000);
    encoded("mulaw-8000", 8000, 1, {"-c:a", "pcm_mulaw"}, 0, 8000);
    {
        FlvWriter w;
        w.header(1, 9, 4);
        for (uint32_t k = 0; k < 20; ++k) {
            Bytes payload(401 + 2 * k);
            for (uint8_t& byte : payload) byte = uint8_t(random());
            w.audioTag(k * 50, audioFlags(8, 0, true, true), payload);
        }
        written("mulaw-stereo", w.bytes(), 0, 8000, 2);
    }

    // Speex with one frame a tag, as Flash writes it, and the same sound
    // with several: ffmpeg's decode of the first stands for all.
    encoded("speex-1-frame", 16000, 1, {"-c:a", "libspeex"}, 1, 16000);
    for (int frames : {2, 3, 5}) {
        const std::string name = "speex-" + std::to_string(frames) + "-frames";
        std::vector<std::string> arguments{"-f",
                                           "lavfi",
                                           "-i",
                                           source(16000, 1),
                                           "-c:a",
                                           "libspeex",
                                           "-frames_per_packet",
                                           std::to_string(frames),
                                           "-f",
                                           "flv",
                                           path(name, ".flv")};
        if (run(arguments) && decode(path("speex-1-frame", ".flv"), name))
            files.push_back({name, 1, 16000, 1});
    }
    // The stereo bit: the decoder spreads the one channel over two.
    {
        std::vector<AudioTag> tags = tagsOf("speex-1-frame");
        for (AudioTag& tag : tags) tag.flags |= 1;
        written("speex-stereo-bit", soundOnly(tags), 1, 16000, 2);
    }
    // Speech-like variety of the coding modes, four frames a tag.
    for (int quality : {0, 4, 10}) {
        const std::string one = "speex-q" + std::to_string(quality) + "-1";
        const std::string four = "speex-q" + std::to_string(quality) + "-4-frames";
        bool made = true;
        for (const auto& [name, frames] : {std::pair{one, 1}, std::pair{four, 4}})
            made = made &&
                   run({"-f", "lavfi", "-i", source(16000, 1), "-c:a", "libspeex", "-cbr_quality",
                        std::to_string(quality), "-vad", "1", "-dtx", "1", "-frames_per_packet",
                        std::to_string(frames), "-f", "flv", path(name, ".flv")});
        if (made && decode(path(one, ".flv"), four)) files.push_back({four, 1, 16000, 1});
        fs::remove(path(one, ".flv"));
    }
    // Half a minute, long enough for reads that start far from the start:
    // a pure tone, which Speex's filters settle on slowest, and the mix.
    {
        const std::vector<std::string> tone{"-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=16000:duration=30"};
        std::vector<std::string> arguments = tone;
        arguments.insert(arguments.end(),
                         {"-c:a", "libspeex", "-f", "flv", path("speex-30s-tone", ".flv")});
        if (run(arguments) && decode(path("speex-30s-tone", ".flv"), "speex-30s-tone"))
            files.push_back({"speex-30s-tone", 1, 16000, 1});
        if (run({"-f", "lavfi", "-i", source(16000, 1, 30), "-c:a", "libspeex", "-f", "flv",
                 path("speex-30s", ".flv")}) &&
            decode(path("speex-30s", ".flv"), "speex-30s"))
            files.push_back({"speex-30s", 1, 16000, 1});
        if (run({"-f", "lavfi", "-i", source(22050, 1, 30), "-c:a", "nellymoser", "-f", "flv",
                 path("nellymoser-30s", ".flv")}) &&
            decode(path("nellymoser-30s", ".flv"), "nellymoser-30s"))
            files.push_back({"nellymoser-30s", 1, 22050, 1});
    }
    // GStreamer's layout: a header and a comment in front of the frames.
    {
        std::vector<AudioTag> tags = tagsOf("speex-1-frame");
        const uint8_t flags = tags.empty() ? audioFlags(11, 2, true, false) : tags.front().flags;
        tags.insert(tags.begin(),
                    {{0, flags, speexHeaderPacket(16000, 1, 1)}, {0, flags, speexCommentPacket()}});
        FlvWriter().raw(soundOnly(tags)).writeTo(path("speex-gstreamer", ".flv"));
        if (decode(path("speex-1-frame", ".flv"), "speex-gstreamer"))
            files.push_back({"speex-gstreamer", 1, 16000, 1});
    }
    // Narrowband and ultra-wideband frames behind a header that says so;
    // ffmpeg decodes the same frames from Ogg, whose header it reads.
    for (const auto& [rate, mode] : {std::pair{8000u, 0}, std::pair{32000u, 2}}) {
        const std::string name = "speex-" + std::to_string(rate) + "-header";
        const std::string ogg = path(name, ".spx");
        if (!run({"-f", "lavfi", "-i", source(rate, 1), "-c:a", "libspeex", "-f", "ogg", ogg}))
            continue;
        const std::vector<Bytes> packets = packetsOf(ffprobe, ogg);
        std::vector<AudioTag> tags{
            {0, audioFlags(11, 2, true, false), speexHeaderPacket(int32_t(rate), mode, 1)},
            {0, audioFlags(11, 2, true, false), speexCommentPacket()}};
        for (size_t k = 0; k < packets.size(); ++k)
            tags.push_back({uint32_t(k * 20), audioFlags(11, 2, true, false), packets[k]});
        FlvWriter().raw(soundOnly(tags)).writeTo(path(name, ".flv"));
        if (decode(ogg, name)) files.push_back({name, 1, rate, 1});
        fs::remove(ogg);
    }
    return files;
}

}  // namespace corvalin::test
