// Recordings made tag by tag, with the timing faults that live recordings
// hold: sound that starts late, pauses, starts before the picture, goes back
// or is stamped in bursts, and an empty end-of-stream video tag. Every
// picture and every sound tag has bytes of its own, so that a reader can
// match what it is served with the file's packets by content.
//
//   Recording r;
//   r.soundStart = 500;        // the sound starts half a second late
//   Bytes flv = r.build();
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/flv_writer.h"

namespace corvalin::test {

enum class Sound { Mp3, Pcm16, Pcm8 };

struct Recording {
    // Pictures: H.263 at 160x120, a key frame every 25, frameStep ms apart.
    uint32_t videoStart = 0;
    uint32_t frames = 150;
    uint32_t frameStep = 40;
    // A video tag of the flags byte alone, 10 ms after the last picture.
    bool endMarker = false;

    // Sound: MP3 at 44100 Hz stereo, one 26.12 ms frame a tag; 16-bit mono
    // PCM at 44100 Hz in tags of 10 ms; or 8-bit mono PCM at 22050 Hz in
    // tags of 20 ms. It lasts soundMs from soundStart on.
    Sound sound = Sound::Mp3;
    uint32_t soundStart = 0;
    uint32_t soundMs = 6000;
    // The sound from pauseAt ms on is stamped pauseMs later.
    uint32_t pauseAt = 0;
    uint32_t pauseMs = 0;
    // The sound from backAt ms on is stamped backMs earlier.
    uint32_t backAt = 0;
    uint32_t backMs = 0;
    // Each burstMs of sound is stamped at the time its last tag arrives, the
    // end of the burst: a step of burstMs, then steps of 0 that catch up.
    uint32_t burstMs = 0;

    static constexpr uint32_t Width = 160;
    static constexpr uint32_t Height = 120;
    static constexpr uint32_t PictureBytes = 48;
    static constexpr uint32_t Pcm16TagSamples = 441;
    static constexpr uint32_t Pcm8TagSamples = 441;

    double soundTagMs() const {
        switch (sound) {
            case Sound::Mp3:
                return 1152 * 1000.0 / 44100;
            case Sound::Pcm16:
                return Pcm16TagSamples * 1000.0 / 44100;
            case Sound::Pcm8:
                return Pcm8TagSamples * 1000.0 / 22050;
        }
        return 0;
    }
    uint32_t soundTags() const { return uint32_t(std::ceil(soundMs / soundTagMs())); }

    // The timestamp of sound tag k.
    uint32_t soundStamp(uint32_t k) const {
        const double at = k * soundTagMs();
        if (burstMs) return soundStart + uint32_t(at / burstMs + 1) * burstMs;
        uint32_t stamp = soundStart + uint32_t(std::lround(at));
        if (pauseMs && at >= pauseAt) stamp += pauseMs;
        if (backMs && at >= backAt) stamp -= backMs;
        return stamp;
    }

    Bytes picture(uint32_t k) const {
        Bytes body = h263Picture(Width, Height, PictureBytes, uint8_t(k));
        for (int i = 0; i < 4; ++i) body[20 + i] = uint8_t((k + 1) >> (8 * i));
        return body;
    }

    Bytes soundBody(uint32_t k) const {
        if (sound == Sound::Mp3) {
            Bytes frame = mp3Frame(MpegVersion::Mpeg1, 64, 44100);
            for (int i = 0; i < 4; ++i) frame[40 + i] = uint8_t((k + 1) >> (8 * i));
            return frame;
        }
        const uint32_t bytes = sound == Sound::Pcm16 ? Pcm16TagSamples * 2 : Pcm8TagSamples;
        Bytes body(bytes);
        for (uint32_t i = 0; i < bytes; ++i) body[i] = uint8_t(k * 31 + i * 7 + 1);
        return body;
    }

    uint8_t soundFlags() const {
        switch (sound) {
            case Sound::Mp3:
                return audioFlags(2, 3, true, true);
            case Sound::Pcm16:
                return audioFlags(0, 3, true, false);
            case Sound::Pcm8:
                return audioFlags(0, 2, false, false);
        }
        return 0;
    }

    // The tags in the order of their timestamps, pictures first where they
    // are equal, as live writers interleave them.
    Bytes build() const {
        struct Tag {
            uint32_t stamp;
            bool video;
            uint32_t k;
        };
        std::vector<Tag> tags;
        for (uint32_t k = 0; k < frames; ++k) tags.push_back({videoStart + k * frameStep, true, k});
        if (endMarker) tags.push_back({videoStart + (frames - 1) * frameStep + 10, true, frames});
        for (uint32_t k = 0; k < soundTags(); ++k) tags.push_back({soundStamp(k), false, k});
        std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) {
            return int32_t(a.stamp - b.stamp) < 0 || (a.stamp == b.stamp && a.video && !b.video);
        });
        // Timestamps that go back are kept in the order the sound came in.
        if (backMs) {
            std::stable_sort(tags.begin(), tags.end(), [&](const Tag& a, const Tag& b) {
                return order(a.video, a.k, a.stamp) < order(b.video, b.k, b.stamp);
            });
        }
        FlvWriter writer;
        writer.header(1, 9, 5);
        for (const Tag& tag : tags) {
            if (!tag.video)
                writer.audioTag(tag.stamp, soundFlags(), soundBody(tag.k));
            else if (tag.k == frames)
                writer.videoTag(tag.stamp, videoFlags(1, 2));
            else
                writer.videoTag(tag.stamp, videoFlags(tag.k % 25 == 0 ? 1 : 2, 2), picture(tag.k));
        }
        return writer.bytes();
    }

private:
    // Where a tag comes in when some sound is stamped back: at the time it
    // would have had.
    double order(bool video, uint32_t k, uint32_t stamp) const {
        if (video) return stamp;
        return soundStart + k * soundTagMs() + 0.25;
    }
};

}  // namespace corvalin::test
