// Picture and sound keep time in the AVI that convert writes. ffprobe reads
// the FLV file and the AVI file on its own; every picture and every MP3 frame
// (PCM: every tag's bytes; sound the plug-in decodes: ffmpeg's decode of
// every packet) of the AVI is matched by content to the FLV's packets, in
// order, with their timestamps. The A/V error at a sound packet is
// how much earlier or later the AVI plays it than the picture it belongs
// with: the AVI time of the last picture stamped at or before it, plus the
// time between their stamps. It must stay within a frame or 100 ms, whichever
// is longer, plus 30 ms, on live recordings, on files ffmpeg makes, and on
// the cases written here tag by tag; none of the file's sound may be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/corvalin_program.h"
#include "cli/ffmpeg_tools.h"
#include "cli/run_program.h"
#include "support/flv_writer.h"
#include "support/recording.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Packet {
    double time;  // seconds
    std::string hash;
    uint64_t position;
    uint32_t size;
};

struct Probed {
    std::vector<Packet> video, audio;
    json streams;
};

// ffprobe's packets of a file, with an MD5 of each packet's bytes. Frames of
// no bytes are no pictures: the empty frames of the AVI, and the FLV's tags
// of a flags byte alone, which ffprobe does not show.
Probed probe(const fs::path& file) {
    const ProgramRun run =
        runProgram(Ffprobe, {"-v", "error", "-show_streams", "-show_packets", "-show_data_hash",
                             "MD5", "-of", "json", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const json view = json::parse(run.out);
    Probed out;
    out.streams = view.value("streams", json::array());
    for (const json& p : view.value("packets", json::array())) {
        const uint32_t size = uint32_t(std::stoul(p.at("size").get<std::string>()));
        if (size == 0 || !p.contains("pts_time")) continue;
        const Packet packet{std::stod(p.at("pts_time").get<std::string>()),
                            p.value("data_hash", ""), std::stoull(p.value("pos", "0")), size};
        (p.at("codec_type") == "video" ? out.video : out.audio).push_back(packet);
    }
    return out;
}

const json& streamOf(const Probed& probed, const char* kind) {
    static const json none = json::object();
    for (const json& stream : probed.streams)
        if (stream.value("codec_type", "") == kind) return stream;
    return none;
}

double fraction(const std::string& text) {
    const size_t slash = text.find('/');
    const double numerator = std::stod(text.substr(0, slash));
    const double denominator = slash == std::string::npos ? 1 : std::stod(text.substr(slash + 1));
    return denominator ? numerator / denominator : 0;
}

// One served packet matched with the file's: the AVI's time and the FLV's.
struct Match {
    double aviTime;
    double flvTime;
};

// The served packets found among the file's, in order, by their bytes; the
// ones the file does not hold (silence) are counted apart.
std::vector<Match> matchInOrder(const std::vector<Packet>& served, const std::vector<Packet>& file,
                                size_t& unmatched) {
    std::vector<Match> matches;
    unmatched = 0;
    size_t next = 0;
    for (const Packet& packet : served) {
        size_t at = next;
        while (at < file.size() && file[at].hash != packet.hash) ++at;
        if (at == file.size()) {
            ++unmatched;
            continue;
        }
        matches.push_back({packet.time, file[at].time});
        next = at + 1;
    }
    return matches;
}

struct Sync {
    double thresholdMs = 0;
    double worstMs = 0;  // the A/V error of largest magnitude; positive: the sound comes late
    size_t pictures = 0, picturesMatched = 0;
    size_t soundPackets = 0, soundMatched = 0;
    size_t servedNotInFile = 0;  // MP3 frames of silence
    std::string worstAt;
};

// PCM is one byte stream in the AVI: each FLV tag's bytes are found in it
// after the tag before, at a time of their offset over the byte rate.
std::vector<Match> matchPcm(const fs::path& flv, const fs::path& avi, const Probed& flvView,
                            const Probed& aviView) {
    const json& stream = streamOf(aviView, "audio");
    const double byteRate = std::stod(stream.value("sample_rate", "0")) *
                            stream.value("channels", 0) * stream.value("bits_per_sample", 0) / 8.0;
    const ProgramRun run = runProgram(Ffmpeg, {"-v", "error", "-i", avi.string(), "-map", "0:a",
                                               "-c", "copy", "-f", "data", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> file = fileBytes(flv);
    std::vector<Match> matches;
    size_t cursor = 0;
    for (const Packet& packet : flvView.audio) {
        const uint64_t payload = packet.position + 12;
        if (payload + packet.size > file.size()) continue;
        const std::string bytes(file.begin() + ptrdiff_t(payload),
                                file.begin() + ptrdiff_t(payload + packet.size));
        const size_t at = run.out.find(bytes, cursor);
        if (at == std::string::npos) continue;
        matches.push_back({double(at) / byteRate, packet.time});
        cursor = at + bytes.size();
    }
    return matches;
}

std::vector<int16_t> decodedSamples(const fs::path& file) {
    const ProgramRun run =
        runProgram(Ffmpeg, {"-v", "error", "-i", file.string(), "-map", "0:a", "-f", "s16le", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int16_t> samples(run.out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(run.out[2 * i]) | uint8_t(run.out[2 * i + 1]) << 8));
    return samples;
}

// Sound the plug-in decodes is PCM in the AVI: ffmpeg's decode of each of
// the FLV's packets is found in the AVI's samples after the packet before,
// within 1 per sample (the decoders compute in floating point), at a time of
// its place over the rate. The silence between them is zeros.
std::vector<Match> matchDecoded(const fs::path& flv, const fs::path& avi, const Probed& aviView) {
    const ProgramRun frames = runProgram(Ffprobe, {"-v", "error", "-select_streams", "a",
                                                   "-show_frames", "-of", "json", flv.string()});
    EXPECT_EQ(frames.status, 0) << frames.err;
    const json& stream = streamOf(aviView, "audio");
    const double rate = std::stod(stream.value("sample_rate", "0"));
    const size_t channels = size_t(stream.value("channels", 1));
    const std::vector<int16_t> file = decodedSamples(flv);
    const std::vector<int16_t> served = decodedSamples(avi);
    std::vector<Match> matches;
    size_t from = 0;    // in file
    size_t cursor = 0;  // in served
    for (const json& frame : json::parse(frames.out).value("frames", json::array())) {
        const size_t count = size_t(frame.value("nb_samples", 0)) * channels;
        const double time = std::stod(frame.value("pts_time", "0"));
        if (from + count > file.size()) break;
        auto matchesAt = [&](size_t at) {
            for (size_t i = 0; i < count; ++i)
                if (std::abs(int(served[at + i]) - int(file[from + i])) > 1) return false;
            return true;
        };
        for (size_t at = cursor; at + count <= served.size(); ++at) {
            if (!matchesAt(at)) continue;
            matches.push_back({double(at / channels) / rate, time});
            cursor = at + count;
            break;
        }
        from += count;
    }
    return matches;
}

Sync measure(const fs::path& flv, const fs::path& avi) {
    const Probed flvView = probe(flv);
    const Probed aviView = probe(avi);
    Sync sync;
    const double fps = fraction(streamOf(aviView, "video").value("r_frame_rate", "0/1"));
    sync.thresholdMs = std::max(fps > 0 ? 1000.0 / fps : 0.0, 100.0);

    size_t unmatched = 0;
    const std::vector<Match> pictures = matchInOrder(aviView.video, flvView.video, unmatched);
    sync.pictures = flvView.video.size();
    sync.picturesMatched = pictures.size();
    const bool mp3 = streamOf(aviView, "audio").value("codec_name", "") == "mp3";
    const std::string fileCodec = streamOf(flvView, "audio").value("codec_name", "");
    const bool decoded = !mp3 && fileCodec.rfind("pcm_s", 0) != 0 && fileCodec != "pcm_u8";
    const std::vector<Match> sound = mp3 ? matchInOrder(aviView.audio, flvView.audio, unmatched)
                                     : decoded ? matchDecoded(flv, avi, aviView)
                                               : matchPcm(flv, avi, flvView, aviView);
    sync.soundPackets = flvView.audio.size();
    sync.soundMatched = sound.size();
    sync.servedNotInFile = mp3 ? unmatched : 0;
    if (pictures.empty()) return sync;

    size_t picture = 0;
    for (const Match& s : sound) {
        while (picture + 1 < pictures.size() && pictures[picture + 1].flvTime <= s.flvTime)
            ++picture;
        const Match& p = pictures[picture];
        const double error = (s.aviTime - (p.aviTime + (s.flvTime - p.flvTime))) * 1000.0;
        if (std::fabs(error) > std::fabs(sync.worstMs)) {
            sync.worstMs = error;
            sync.worstAt = "the sound stamped " + std::to_string(s.flvTime) + " s";
        }
    }
    return sync;
}

fs::path convert(const fs::path& flv, const fs::path& avi) {
    const ProgramRun run = runProgram(Program, {"convert", flv.string(), avi.string(), "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    return avi;
}

// Every picture and all the sound reach the AVI, in time.
void expectInTime(const fs::path& flv, const fs::path& avi, bool silenceExpected) {
    const Sync sync = measure(flv, convert(flv, avi));
    EXPECT_GT(sync.pictures, 0u);
    EXPECT_EQ(sync.picturesMatched, sync.pictures) << "pictures lost";
    EXPECT_GT(sync.soundPackets, 0u);
    EXPECT_EQ(sync.soundMatched, sync.soundPackets) << "sound lost";
    EXPECT_LE(std::fabs(sync.worstMs), sync.thresholdMs + 30)
        << "A/V error " << sync.worstMs << " ms at " << sync.worstAt;
    if (!silenceExpected) {
        EXPECT_EQ(sync.servedNotInFile, 0u) << "silence where none is missing";
    }
    // doctor works out the same silence and lead-in on its own.
    const ProgramRun doctor = runProgram(Program, {"doctor", flv.string(), "--json"});
    const json view = json::parse(doctor.out);
    bool told = false;
    for (const json& finding : view["findings"]) {
        EXPECT_NE(finding["id"], "sync-count") << finding["message"];
        told = told || ((finding["id"] == "start-offset" || finding["id"] == "sound-gap") &&
                        finding["level"] == "info");
    }
    // Where the plug-in mends the timing, doctor's own reading says how (an
    // info, not the warning of what stays out of time): for
    // every kind of sound, 16-bit PCM (which doctor also reads for its byte
    // order) included.
    if (view["editor"]["video"]["leadInFrames"] != 0 ||
        view["editor"]["audio"]["silentSamples"] != 0) {
        EXPECT_TRUE(told) << doctor.out;
    }
    if (sync.servedNotInFile) {
        EXPECT_EQ(view["editor"]["audio"]["silentSamples"], sync.servedNotInFile);
    }
    std::cout << "  " << flv.filename().string() << ": A/V error " << std::lround(sync.worstMs)
              << " ms, threshold " << sync.thresholdMs << " + 30 ms, " << sync.servedNotInFile
              << " silent MP3 frames\n";
}

// Live recordings: a server whose sound starts 1.5 s late, a dumper that
// joins mid-way (its sound starts before its picture), and a muxer that ends
// with an empty video tag 10 ms after the last picture.
TEST(SyncRecordings, TheCorpusRecordingsPlayInTime) {
    REQUIRE_FFMPEG();
    if (!fs::is_directory(Corpus)) GTEST_SKIP() << "no corpus folder at " << Corpus;
    TempFolder folder;
    for (const char* name :
         {"nginx-audio-late.flv", "rtmpdump-join-mid.flv", "gst-mp3-eos-10ms.flv"}) {
        SCOPED_TRACE(name);
        expectInTime(Corpus / name, folder / (std::string(name) + ".avi"),
                     std::string(name) == "nginx-audio-late.flv");
    }
}

// ffmpeg as the writer: MP3 and PCM sound that pauses for 3 s, and a picture
// that starts 1.2 s after the sound.
TEST(SyncRecordings, FilesFfmpegMakesPlayInTime) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const std::vector<std::string> pause3 = {
        "-f",   "lavfi",
        "-i",   "testsrc2=size=160x120:rate=25:duration=6",
        "-f",   "lavfi",
        "-i",   "sine=frequency=440:sample_rate=22050:duration=3",
        "-af",  "asetpts='if(gte(T,1),PTS+3/TB,PTS)'",
        "-c:v", "flv"};
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool silence;
    } cases[] = {
        {"mp3-pause-3s.flv", {"-c:a", "libmp3lame", "-b:a", "64k"}, true},
        {"pcm-pause-3s.flv", {"-c:a", "pcm_u8"}, false},
        {"picture-late-1200ms.flv",
         {"-itsoffset", "1.2", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "flv",
          "-c:a", "libmp3lame", "-b:a", "64k"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"-v", "error", "-y"};
        if (c.arguments.front() != "-itsoffset")
            arguments.insert(arguments.end(), pause3.begin(), pause3.end());
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const fs::path flv = folder / c.name;
        arguments.insert(arguments.end(), {"-f", "flv", flv.string()});
        const ProgramRun made = runProgram(Ffmpeg, arguments);
        ASSERT_EQ(made.status, 0) << made.err;
        expectInTime(flv, folder / (std::string(c.name) + ".avi"), c.silence);
    }
}

// The frame after a pause reaches back for main data (the bit reservoir) in
// the frames before it, where the AVI now has silence: it must decode there
// as it does in the FLV. The first granule after a pause, and what the
// synthesis filter still holds of it, overlap with the silence in front and
// differ; from 576 + 512 samples into that frame on, for a frame and a half,
// the sound must be the FLV's. ffmpeg's LAME encodes the sound in one go, so
// the frame after the pause reaches back far: MPEG-1 at 44100 Hz (9 bits of
// main_data_begin, more than a silent frame holds) and MPEG-2 at 22050 Hz.
TEST(SyncRecordings, TheFrameAfterAPauseDecodesAsInTheFile) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const struct {
        const char* name;
        const char* rate;
        const char* bitRate;
        size_t samplesPerFrame;
    } cases[] = {{"mpeg1-pause.flv", "44100", "128k", 1152}, {"mpeg2-pause.flv", "22050", "64k", 576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path flv = folder / c.name;
        const ProgramRun made = runProgram(
            Ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=160x120:rate=25:duration=6", "-f", "lavfi", "-i",
                     std::string("sine=frequency=440:sample_rate=") + c.rate + ":duration=3", "-af",
                     "asetpts='if(gte(T,1),PTS+2/TB,PTS)'", "-c:v", "flv", "-c:a", "libmp3lame",
                     "-b:a", c.bitRate, "-f", "flv", flv.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        const fs::path avi = convert(flv, folder / (std::string(c.name) + ".avi"));
        const Probed flvView = probe(flv);
        const Probed aviView = probe(avi);
        const std::vector<uint8_t> bytes = fileBytes(flv);
        auto decoded = [](const fs::path& file) {
            const ProgramRun run =
                runProgram(Ffmpeg, {"-v", "error", "-i", file.string(), "-map", "0:a", "-f", "s16le", "-"});
            EXPECT_EQ(run.status, 0) << run.err;
            std::vector<int16_t> out(run.out.size() / 2);
            std::memcpy(out.data(), run.out.data(), out.size() * 2);
            return out;
        };
        const std::vector<int16_t> fromFlv = decoded(flv);
        const std::vector<int16_t> fromAvi = decoded(avi);
        size_t pauses = 0;
        for (size_t k = 1; k < flvView.audio.size(); ++k) {
            if (flvView.audio[k].time - flvView.audio[k - 1].time < 0.5) continue;
            ++pauses;
            // The frame's main_data_begin, after its header (no CRC).
            const uint64_t frame = flvView.audio[k].position + 12;
            ASSERT_LT(frame + 6, bytes.size());
            const unsigned reach = c.samplesPerFrame == 1152
                                       ? (unsigned(bytes[frame + 4]) << 1) | (bytes[frame + 5] >> 7)
                                       : bytes[frame + 4];
            EXPECT_GT(reach, 0u) << "the frame after the pause reaches back for nothing";
            size_t m = 0;
            while (m < aviView.audio.size() && aviView.audio[m].hash != flvView.audio[k].hash) ++m;
            ASSERT_LT(m, aviView.audio.size()) << "the frame after the pause is not in the AVI";
            const size_t from = 576 + 512;
            const size_t length = 3 * c.samplesPerFrame / 2;
            const size_t inFlv = k * c.samplesPerFrame + from;
            const size_t inAvi = m * c.samplesPerFrame + from;
            ASSERT_LE(inFlv + length, fromFlv.size());
            ASSERT_LE(inAvi + length, fromAvi.size());
            double signal = 0, difference = 0;
            for (size_t i = 0; i < length; ++i) {
                const double a = fromFlv[inFlv + i], b = fromAvi[inAvi + i];
                signal += a * a;
                difference += (a - b) * (a - b);
            }
            const double rms = std::sqrt(signal / double(length));
            const double rmsDifference = std::sqrt(difference / double(length));
            EXPECT_GT(rms, 1000) << "the sound after the pause is a sine";
            EXPECT_LT(rmsDifference, rms / 100) << "the frame after the pause at " << k << " (RMS "
                                                << rms << ") decodes with a difference of RMS "
                                                << rmsDifference;
        }
        EXPECT_EQ(pauses, 1u);
    }
}

// Nellymoser, as a webcam recording through a streaming server holds it:
// the sound starts a second after the picture and pauses for half a second.
// The sound is noise, so that each packet's samples are found in one place.
TEST(SyncRecordings, NellymoserThatStartsLateAndPausesPlaysInTime) {
    REQUIRE_FFMPEG();
    TempFolder folder;
    const fs::path flv = folder / "nellymoser-late-pause.flv";
    const ProgramRun made = runProgram(Ffmpeg, {"-v",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc2=size=160x120:rate=25:duration=6",
                                                "-itsoffset",
                                                "1",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "anoisesrc=d=4:c=pink:r=8000:a=0.3",
                                                "-af",
                                                "asetpts='if(gte(T,2),PTS+0.5/TB,PTS)'",
                                                "-c:v",
                                                "flv",
                                                "-c:a",
                                                "nellymoser",
                                                "-f",
                                                "flv",
                                                flv.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    expectInTime(flv, folder / "nellymoser-late-pause.avi", true);
    // Both the late start and the pause were mended, as doctor reads them.
    const json view = json::parse(runProgram(Program, {"doctor", flv.string(), "--json"}).out);
    int mended = 0;
    for (const json& finding : view["findings"])
        mended += (finding["id"] == "start-offset" || finding["id"] == "sound-gap") &&
                  finding["level"] == "info";
    EXPECT_EQ(mended, 2) << view.dump();
    // 1 s and 0.5 s of silence, less the 16 ms the encoder's delay takes.
    EXPECT_NEAR(view["editor"]["audio"]["silentSamples"].get<double>(), 1.484 * 8000, 80);
}

struct WrittenCase {
    const char* name;
    std::function<void(Recording&)> change;
    bool silence;
};
void PrintTo(const WrittenCase& c, std::ostream* out) { *out << c.name; }

class SyncWritten : public testing::TestWithParam<std::tuple<WrittenCase, Sound>> {};

TEST_P(SyncWritten, PlaysInTimeAndWhole) {
    REQUIRE_FFMPEG();
    const auto& [c, sound] = GetParam();
    Recording recording;
    recording.sound = sound;
    c.change(recording);
    TempFolder folder;
    const fs::path flv = folder / "written.flv";
    FlvWriter writer;
    writer.raw(recording.build()).writeTo(flv);
    expectInTime(flv, folder / "written.avi", c.silence && sound == Sound::Mp3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncWritten,
    testing::Combine(testing::Values(WrittenCase{"SoundLateByHalfASecond",
                                                 [](Recording& r) { r.soundStart = 500; }, true},
                                     WrittenCase{"SoundLateByTwoSeconds",
                                                 [](Recording& r) {
                                                     r.soundStart = 2000;
                                                     r.soundMs = 3000;
                                                 },
                                                 true},
                                     WrittenCase{"PauseOf300Ms",
                                                 [](Recording& r) {
                                                     r.pauseAt = 2000;
                                                     r.pauseMs = 300;
                                                 },
                                                 true},
                                     WrittenCase{"PauseOfFiveSeconds",
                                                 [](Recording& r) {
                                                     r.frames = 250;
                                                     r.soundMs = 4000;
                                                     r.pauseAt = 1000;
                                                     r.pauseMs = 5000;
                                                 },
                                                 true},
                                     WrittenCase{"PictureLateByHalfASecond",
                                                 [](Recording& r) { r.videoStart = 500; }, false},
                                     // A step back below the threshold: the sound stays whole.
                                     WrittenCase{"TimestampsGoingBack",
                                                 [](Recording& r) {
                                                     r.backAt = 2000;
                                                     r.backMs = 60;
                                                 },
                                                 false},
                                     WrittenCase{"EndOfStreamMarker",
                                                 [](Recording& r) { r.endMarker = true; }, false}),
                     testing::Values(Sound::Mp3, Sound::Pcm16)),
    [](const testing::TestParamInfo<std::tuple<WrittenCase, Sound>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Sound::Mp3 ? "Mp3" : "Pcm");
    });

// Sound stamped in bursts of 200 ms, each stamped when its last tag came in,
// nothing missing: no silence, and the sound whole. The stamps of a burst's
// first tag are late by up to the burst, so the error is checked where a
// tag's stamp is its own, at the end of each burst.
TEST(SyncBursts, SoundStampedInBurstsGetsNoSilence) {
    REQUIRE_FFMPEG();
    Recording recording;
    recording.burstMs = 200;
    TempFolder folder;
    const fs::path flv = folder / "bursts.flv";
    FlvWriter writer;
    writer.raw(recording.build()).writeTo(flv);
    const fs::path avi = convert(flv, folder / "bursts.avi");
    const Probed flvView = probe(flv);
    const Probed aviView = probe(avi);
    size_t unmatched = 0;
    const std::vector<Match> sound = matchInOrder(aviView.audio, flvView.audio, unmatched);
    EXPECT_EQ(unmatched, 0u) << "silent frames";
    EXPECT_EQ(sound.size(), flvView.audio.size());
    // Frame k plays at k frames; the last frame of each burst is stamped
    // less than a frame after it would play.
    for (size_t k = 0; k + 1 < sound.size(); ++k) {
        if (sound[k + 1].flvTime == sound[k].flvTime) continue;
        EXPECT_NEAR(sound[k].flvTime - sound[k].aviTime, 0.013, 0.014) << "frame " << k;
    }
}

}  // namespace
}  // namespace corvalin::test
