// Everything the plug-in knows about one opened FLV file: the open file, the
// index of every audio and video tag, the codecs, the timing results, the byte
// totals and the two format headers the host reads. open() fills it once;
// afterwards the sources and the report only read it.
#pragma once

#include <cstdint>
#include <vector>

#include "file_stream.h"
#include "host/windows_formats.h"

namespace corvalin {

// One enumeration for both streams, stored as a 32-bit integer: video kinds
// are 0..5, audio kinds 6..15.
enum CodecKind : int32_t {
    VideoNone = 0,
    VideoH263 = 1,      // FLV video codec id 2
    VideoVp6 = 2,       // codec id 4
    VideoVp6Alpha = 3,  // codec id 5
    VideoScreen = 4,    // codec id 3
    VideoScreen2 = 5,   // codec id 6
    AudioNone = 6,
    AudioPcm = 7,                 // FLV sound format 0
    AudioAdpcm = 8,               // sound format 1
    AudioMp3 = 9,                 // sound format 2
    AudioNellymoser = 10,         // sound format 6
    AudioNellymoser8kMono = 11,   // sound format 5
    AudioNellymoser16kMono = 12,  // sound format 4
    AudioG711ALaw = 13,           // sound format 7
    AudioG711MuLaw = 14,          // sound format 8
    AudioSpeex = 15               // sound format 11
};

// The codecs whose streams the input file hands out: every video codec the
// plug-in decodes.
inline bool servesVideo(CodecKind kind) {
    return kind == VideoH263 || kind == VideoVp6 || kind == VideoVp6Alpha ||
           kind == VideoScreen || kind == VideoScreen2;
}
// The sound codecs the plug-in decodes and serves as 16-bit PCM.
inline bool decodesAudio(CodecKind kind) {
    return kind == AudioAdpcm || kind == AudioNellymoser || kind == AudioNellymoser8kMono ||
           kind == AudioNellymoser16kMono || kind == AudioG711ALaw || kind == AudioG711MuLaw ||
           kind == AudioSpeex;
}
inline bool servesAudio(CodecKind kind) {
    return kind == AudioPcm || kind == AudioMp3 || decodesAudio(kind);
}

// Bit 24 of TagEntry::sizeAndFlags: the video frame is a key frame.
constexpr uint32_t KeyFrameFlag = 0x1000000;
// Bits 0..23 of TagEntry::sizeAndFlags: the payload bytes a read returns.
constexpr uint32_t TagSizeMask = 0xFFFFFF;

// One indexed audio or video tag. An entry whose sizeAndFlags is 0 and whose
// payloadOffset is 0 is an empty frame inserted by the timing analysis.
struct TagEntry {
    uint64_t payloadOffset;
    uint32_t sizeAndFlags;
    uint32_t timestamp;  // milliseconds, extension byte as bits 24..31

    uint32_t size() const { return sizeAndFlags & TagSizeMask; }
    bool isKeyFrame() const { return (sizeAndFlags & KeyFrameFlag) != 0; }
    friend bool operator==(const TagEntry&, const TagEntry&) = default;
};
static_assert(sizeof(TagEntry) == 16);

// One MPEG audio frame inside an MP3 audio tag.
struct Mp3FrameEntry {
    uint32_t tagIndex;     // index into audioTags
    uint32_t offsetInTag;  // from the tag's payloadOffset
    uint32_t frameLength;  // header included
    friend bool operator==(const Mp3FrameEntry&, const Mp3FrameEntry&) = default;
};
static_assert(sizeof(Mp3FrameEntry) == 12);

// Silence the plug-in serves in front of a sample of the file's sound (an
// MP3 frame or a PCM block), where the file's sound starts later than its
// picture or pauses. One entry stands for the whole run.
struct SilenceRun {
    uint64_t before;       // the file's sample, counted in the file's sound alone
    uint64_t firstSample;  // the served sample the silence begins at
    uint64_t samples;      // silent MP3 frames or PCM blocks
    friend bool operator==(const SilenceRun&, const SilenceRun&) = default;
};

// The 30 bytes of the audio format: a WAVEFORMATEX followed without a gap by
// the 12 bytes that make it an MPEGLAYER3WAVEFORMAT.
using AudioFormat = MPEGLAYER3WAVEFORMAT;

struct FlvFileData {
    FileStream file;
    CodecKind videoCodec = VideoNone;
    BITMAPINFOHEADER videoFormat{};
    std::vector<TagEntry> videoTags;
    uint64_t videoBytes = 0;
    double frameRate = 0.0;
    double actualFrameRate = 0.0;
    double maxSyncError = 0.0;
    CodecKind audioCodec = AudioNone;
    std::vector<TagEntry> audioTags;
    std::vector<Mp3FrameEntry> mp3Frames;
    std::vector<uint64_t> audioTagStart;
    AudioFormat audioFormat{};
    uint8_t audioIsMp3 = 0;
    uint64_t audioBytes = 0;
    uint32_t maxAudioTagSize = 0;
    uint32_t samplesPerMp3Frame = 0;
    // Where the picture starts later than the sound, the video stream begins
    // with this many empty key frames, the first at leadInStart ms; the
    // entries of videoTags follow them.
    uint32_t leadInFrames = 0;
    uint32_t leadInStart = 0;
    // Where the sound starts later than the picture or pauses, the audio
    // stream holds these runs of silence, in order, silentSamples in all. A
    // silent MP3 frame is silentMp3Header (big-endian) and zero bytes to
    // silentMp3FrameLength; a silent PCM block is zero samples.
    std::vector<SilenceRun> silence;
    uint64_t silentSamples = 0;
    uint32_t silentMp3Header = 0;
    uint32_t silentMp3FrameLength = 0;
    // Sound the plug-in decodes (decodesAudio) is served as the 16-bit PCM
    // that the bundled decoder makes of each tag, in audioFormat's rate and
    // channels. decodedTagStart holds, for each entry of audioTags, the
    // decoded samples (one per channel) of the tags before it, and
    // decodedSamples all of them; the file's sound counts these samples, and
    // so does silence. The tags before soundFirstTag hold a codec header and
    // no sound. A Speex stream is read in speexMode (0 narrowband, 1
    // wideband, 2 ultra-wideband). Where the decoder would not start on the
    // stream (a Speex header it refuses), audioRefused is set and the sound
    // is not served.
    uint8_t audioDecoded = 0;
    uint8_t audioRefused = 0;
    std::vector<uint64_t> decodedTagStart;
    uint64_t decodedSamples = 0;
    uint32_t soundFirstTag = 0;
    int32_t speexMode = 0;
    // VP6: the size-adjustment byte in front of the key frame the picture
    // size was read from, columns to cut at the right in its high nibble and
    // rows at the bottom in its low one. videoFormat is the picture so cut;
    // the decoder is given the byte, since the served frames start after it.
    uint8_t vp6SizeAdjustment = 0;
    // VP6 with alpha: for each entry of videoTags, the length of its colour
    // frame, the 24-bit offset of the alpha frame that the served bytes begin
    // after (0 for an entry of no bytes), so that the decoder needs no read
    // of the file. Empty for every other codec.
    std::vector<uint32_t> colourFrameLengths;
};

// The file's sound is served: a codec the plug-in serves, and a decoder that
// starts on it where it is decoded.
inline bool servesAudio(const FlvFileData& data) {
    return servesAudio(data.audioCodec) && !data.audioRefused;
}

}  // namespace corvalin
