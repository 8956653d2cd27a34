#include "stream_formats.h"

#include <algorithm>
#include <cmath>

#include "codec/mpeg_audio_frame.h"

namespace corvalin {

namespace {

constexpr uint16_t VideoPlanes = 1;
constexpr uint16_t VideoBitCount = 24;
// biSizeImage counts four bytes per pixel although the bit count says 24:
// that is the size the host is given.
constexpr uint32_t ImageBytesPerPixel = 4;

// The MP3 block is the largest tag, or the longest frame where that is
// longer, rounded up to a whole number of 1152s.
constexpr uint32_t Mp3BlockUnit = 1152;

// The low 32 bits of x + 0.5 truncated toward zero, for any x >= 0, without
// converting an out-of-range double to an integer.
uint32_t roundedLow32(double x) {
    return static_cast<uint32_t>(std::fmod(std::trunc(x + 0.5), 4294967296.0));
}

}  // namespace

uint64_t totalVideoBytes(const std::vector<TagEntry>& videoTags) {
    uint64_t total = 0;
    for (const TagEntry& entry : videoTags) total += entry.size();
    return total;
}

BITMAPINFOHEADER videoFormatHeader(CodecKind videoCodec, int32_t videoWidth, int32_t videoHeight) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = videoWidth;
    header.biHeight = videoHeight;
    header.biPlanes = VideoPlanes;
    header.biBitCount = VideoBitCount;
    switch (videoCodec) {
        case VideoH263:
            header.biCompression = format_constants::FourCcFlv1;
            break;
        case VideoVp6:
        case VideoVp6Alpha:
            // VP6 with alpha goes under the plain code: its payload starts with
            // the colour frame.
            header.biCompression = format_constants::FourCcVp6f;
            break;
        case VideoScreen:
            // The code ffmpeg's AVI reader takes for Screen video, so that an
            // AVI file saved with direct stream copy reads back.
            header.biCompression = format_constants::FourCcFsv1;
            break;
        case VideoScreen2:
            // No reader knows a code for Screen video 2; this one follows
            // Screen video's.
            header.biCompression = format_constants::FourCcFsv2;
            break;
        default:
            header.biCompression = format_constants::BiRgb;
            break;
    }
    header.biSizeImage = uint32_t(videoWidth) * uint32_t(videoHeight) * ImageBytesPerPixel;
    return header;
}

void fillAudioTotals(FlvFileData& data) {
    data.audioBytes = 0;
    data.maxAudioTagSize = 0;
    data.audioTagStart.reserve(data.audioTags.size());
    for (const TagEntry& entry : data.audioTags) {
        const uint32_t size = entry.size();
        data.audioTagStart.push_back(data.audioBytes);
        data.audioBytes += size;
        if (size > data.maxAudioTagSize) data.maxAudioTagSize = size;
    }
}

AudioFormat audioFormatHeader(FlvFileData& data, const AudioProperties& audio) {
    AudioFormat format{};
    WAVEFORMATEX& wave = format.wfx;
    if (data.audioCodec == AudioMp3) {
        data.samplesPerMp3Frame = codec::layer3SamplesAtRate(audio.sampleRate);
        data.audioIsMp3 = 1;
        wave.wFormatTag = format_constants::WaveFormatMpegLayer3;
        wave.nChannels = static_cast<uint16_t>(audio.channelCount);
        wave.nSamplesPerSec = audio.sampleRate;
        // The audio bytes over the playing time of the frames found, to the
        // nearest byte per second.
        const auto frameCount = static_cast<uint32_t>(data.mp3Frames.size());
        if (frameCount != 0) {
            const double rate = (double(data.audioBytes) * double(audio.sampleRate)) /
                                (double(data.samplesPerMp3Frame) * double(frameCount));
            wave.nAvgBytesPerSec = roundedLow32(rate);
        }
        // A frame gathered across tags can be longer than every tag, and the
        // host's buffer for one sample must hold it.
        const uint32_t largest = std::max(data.maxAudioTagSize, audio.longestMp3Frame);
        const uint32_t blocks = (largest + (Mp3BlockUnit - 1)) / Mp3BlockUnit;
        wave.nBlockAlign = static_cast<uint16_t>(blocks * Mp3BlockUnit);
        wave.wBitsPerSample = 0;
        wave.cbSize = format_constants::MpegLayer3ExtraBytes;
        format.wID = format_constants::MpegLayer3IdMpeg;
        format.fdwFlags = 0;
        format.nBlockSize = static_cast<uint16_t>(largest);
        format.nFramesPerBlock = 1;
        format.nCodecDelay = 0;
    } else if (data.audioCodec == AudioPcm || data.audioDecoded) {
        // Decoded sound is 16-bit PCM in the decoder's rate and channels,
        // which audio then holds.
        data.audioIsMp3 = 0;
        const uint32_t bytesPerSample = audio.bitsPerSample / 8;
        wave.wFormatTag = format_constants::WaveFormatPcm;
        wave.nChannels = static_cast<uint16_t>(audio.channelCount);
        wave.nSamplesPerSec = audio.sampleRate;
        wave.nAvgBytesPerSec = bytesPerSample * audio.channelCount * audio.sampleRate;
        wave.nBlockAlign = static_cast<uint16_t>(bytesPerSample * audio.channelCount);
        wave.wBitsPerSample = static_cast<uint16_t>(audio.bitsPerSample);
        wave.cbSize = 0;
    }
    // Any other codec is not served, nor sound the decoder would not start
    // on: the header stays zero and the flags keep their initial values.
    return format;
}

}  // namespace corvalin
