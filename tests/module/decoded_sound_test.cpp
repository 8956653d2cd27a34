// The sound the plug-in decodes, read through the loaded module as the host
// reads it: a read anywhere gives the samples of the read from the start
// (exactly for ADPCM, G.711 and Nellymoser, within 1 for Speex after its
// warm-up), a unit the decoder cannot decode is silence of its length with
// every later sample in place and is counted through Cdmg, and a Speex
// header the decoder refuses leaves the sound unserved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "cli/sound_files.h"
#include "host/windows_formats.h"
#include "plugin_host.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

std::vector<int16_t> samplesOf(const uint8_t* bytes, size_t count) {
    std::vector<int16_t> samples(count / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return samples;
}

class DecodedSoundReads : public PluginHostTest {
protected:
    // The source's samples from start on, count of every channel, read as
    // the host reads them: the size first, then the read, as many calls as
    // it takes.
    static std::vector<int16_t> readAt(Xsts* stream, int64_t start, int64_t count,
                                       unsigned channels, uint32_t perCall = 4096) {
        std::vector<int16_t> out;
        Bytes buffer;
        while (count > 0) {
            uint32_t bytes = 0, samples = 0;
            const auto asked = uint32_t(std::min<int64_t>(count, perCall));
            EXPECT_TRUE(stream->readSamples(start, asked, nullptr, 0, &bytes, &samples));
            if (samples == 0) break;
            buffer.assign(bytes, 0xEE);
            uint32_t readBytes = 0, readSamples = 0;
            EXPECT_TRUE(
                stream->readSamples(start, asked, buffer.data(), bytes, &readBytes, &readSamples));
            EXPECT_EQ(readBytes, bytes);
            EXPECT_EQ(readSamples, samples);
            EXPECT_EQ(bytes, samples * 2 * channels);
            const std::vector<int16_t> got = samplesOf(buffer.data(), bytes);
            out.insert(out.end(), got.begin(), got.end());
            start += samples;
            count -= samples;
        }
        return out;
    }

    struct Opened {
        Ref<Xifl> file;
        Ref<Xads> audio;
        Xsts* stream = nullptr;
        StreamDescription info{};
        unsigned channels = 0;
    };
    void openSound(Opened& opened, const fs::path& path) {
        open(opened.file, path.wstring());
        ASSERT_TRUE(opened.file->getAudioSource(0, &opened.audio.table));
        opened.stream = lookUp<Xsts>(opened.audio.table);
        opened.stream->getStreamInfo(opened.info);
        const auto* format = static_cast<const WAVEFORMATEX*>(opened.stream->getFormat());
        opened.channels = format->nChannels;
    }
};

// 20 places in random order, each read on for a while, against the whole
// stream read from the start; then the same places again, so that reads go
// back to where decoders stand and far before them.
TEST_F(DecodedSoundReads, AReadAnywhereGivesTheSamplesOfTheReadFromTheStart) {
    TempFolder folder;
    std::string error;
    const std::vector<SoundFile> files = makeSoundFiles(folder.path(), error);
    if (files.empty()) GTEST_SKIP() << error;
    int largestSpeex = 0;
    std::mt19937 random(20);
    for (const SoundFile& file : files) {
        SCOPED_TRACE(file.name);
        Opened whole;
        openSound(whole, folder / (file.name + ".flv"));
        const int64_t total = whole.info.sampleCount;
        ASSERT_GT(total, 0);
        const std::vector<int16_t> fromStart = readAt(whole.stream, 0, total, whole.channels);
        ASSERT_EQ(int64_t(fromStart.size()), total * whole.channels);
        const bool speex = file.name.rfind("speex", 0) == 0;

        Opened random20;
        openSound(random20, folder / (file.name + ".flv"));
        std::vector<int64_t> places;
        for (int i = 0; i < 20; ++i) places.push_back(int64_t(random() % uint64_t(total)));
        places.insert(places.end(), places.begin(), places.end());
        for (const int64_t place : places) {
            const int64_t length = std::min<int64_t>(3000, total - place);
            const std::vector<int16_t> got =
                readAt(random20.stream, place, length, random20.channels, 700);
            ASSERT_EQ(int64_t(got.size()), length * random20.channels) << "at " << place;
            int largest = 0;
            for (size_t i = 0; i < got.size(); ++i)
                largest = std::max(
                    largest,
                    std::abs(int(got[i]) - int(fromStart[size_t(place) * random20.channels + i])));
            EXPECT_LE(largest, speex ? 1 : 0) << "at sample " << place;
            if (speex) largestSpeex = std::max(largestSpeex, largest);
        }
    }
    std::cout << "  the largest difference of a Speex read from the read from the start: "
              << largestSpeex << "\n";
}

// A Speex frame of narrowband mode 3 (160 bits) and no wideband layer, its
// bits zero, then the end of the packet.
Bytes speexFrame() {
    BitWriter bits;
    bits.put(0, 1);
    bits.put(3, 4);
    for (int i = 0; i < 5; ++i) bits.put(0, 31);  // the mode's 155 bits, zero
    bits.put(0, 1);
    bits.put(0xF, 4);  // the terminator in the rest of the last byte
    return bits.finish();
}

TEST_F(DecodedSoundReads, AFrameTheDecoderCannotReadIsSilenceAndLaterSamplesStayInPlace) {
    auto make = [](bool damaged, uint64_t* damagedAt) {
        FlvWriter w;
        w.header(1, 9, 4);
        for (uint32_t k = 0; k < 21; ++k) {
            if (k == 10 && damaged) {
                // Narrowband mode 10, which no decoder knows.
                const uint64_t at = w.audioTag(k * 20, audioFlags(11, 2, true, false),
                                               Bytes{0x50, 0x12, 0x34, 0x56});
                if (damagedAt) *damagedAt = at;
                continue;
            }
            if (k == 10) continue;
            w.audioTag(k * 20, audioFlags(11, 2, true, false), speexFrame());
        }
        return w.bytes();
    };
    uint64_t damagedTag = 0;
    TempFile clean(make(false, nullptr));
    TempFile damaged(make(true, &damagedTag));
    Opened a, b;
    openSound(a, clean.path());
    openSound(b, damaged.path());
    ASSERT_EQ(a.info.sampleCount, 20 * 320);
    ASSERT_EQ(b.info.sampleCount, 21 * 320) << "the lost frame keeps its place";
    Cdmg* damage = lookUp<Cdmg>(b.audio.table);
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(damage->damagedCount(), 0u) << "nothing is counted before it is read";
    EXPECT_EQ(damage->firstDamagedSample(), -1);
    const std::vector<int16_t> good = readAt(a.stream, 0, a.info.sampleCount, 1);
    const std::vector<int16_t> served = readAt(b.stream, 0, b.info.sampleCount, 1);
    ASSERT_EQ(served.size(), good.size() + 320);
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + 3200, served.begin()));
    EXPECT_EQ(std::vector<int16_t>(served.begin() + 3200, served.begin() + 3520),
              std::vector<int16_t>(320, 0));
    EXPECT_TRUE(std::equal(good.begin() + 3200, good.end(), served.begin() + 3520));
    EXPECT_EQ(damage->damagedCount(), 1u);
    EXPECT_EQ(damage->firstDamagedSample(), 3200);
    EXPECT_EQ(damage->firstDamagedOffset(), int64_t(damagedTag));
    // Read again: the same frame is counted once.
    readAt(b.stream, 0, b.info.sampleCount, 1);
    EXPECT_EQ(damage->damagedCount(), 1u);

    // Sound the host decodes has nothing to count.
    EXPECT_EQ(lookUp<Cdmg>(a.audio.table)->damagedCount(), 0u);
}

// GStreamer's header in front of the frames: one the decoder refuses leaves
// the sound unserved; one it takes sets the rate and the frame's size.
TEST_F(DecodedSoundReads, ASpeexHeaderDecidesWhetherAndHowTheSoundIsServed) {
    const struct {
        const char* what;
        Bytes header;
        bool served;
        uint32_t rate;
        int64_t samples;
    } cases[] = {
        {"wideband", speexHeaderPacket(16000, 1, 1), true, 16000, 10 * 320},
        {"narrowband", speexHeaderPacket(8000, 0, 1), true, 8000, 10 * 160},
        {"a rate of 0", speexHeaderPacket(0, 1, 1), false, 0, 0},
        {"mode 3", speexHeaderPacket(16000, 3, 1), false, 0, 0},
        {"bitstream version 3", speexHeaderPacket(16000, 1, 1, 1, 3), false, 0, 0},
        {"3 channels", speexHeaderPacket(16000, 1, 3), false, 0, 0},
        {"frames of 100 samples", speexHeaderPacket(16000, 1, 1, 1, 4, 100), false, 0, 0},
        {"65 frames a packet", speexHeaderPacket(16000, 1, 1, 65), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlvWriter w;
        w.header(1, 9, 4);
        w.audioTag(0, audioFlags(11, 2, true, false), c.header);
        w.audioTag(0, audioFlags(11, 2, true, false), speexCommentPacket());
        for (uint32_t k = 0; k < 10; ++k)
            w.audioTag(k * 20, audioFlags(11, 2, true, false), speexFrame());
        TempFile made(w.bytes());
        Ref<Xifl> file;
        open(file, made.widePath());
        Ref<Xads> audio;
        ASSERT_EQ(file->getAudioSource(0, &audio.table), c.served);
        if (!c.served) continue;
        Xsts* stream = lookUp<Xsts>(audio.table);
        StreamDescription info{};
        stream->getStreamInfo(info);
        EXPECT_EQ(info.sampleCount, c.samples);
        EXPECT_EQ(static_cast<const WAVEFORMATEX*>(stream->getFormat())->nSamplesPerSec, c.rate);
        EXPECT_EQ(readAt(stream, 0, info.sampleCount, 1).size(), size_t(c.samples));
        EXPECT_EQ(lookUp<Cdmg>(audio.table)->damagedCount(), 0u);
    }
}

}  // namespace
}  // namespace corvalin::test
