#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace corvalin {

namespace {

// Kilobits are counted in thousands of bits.
constexpr double BytesPerKilobit = 125.0;
// The longest text the fields can produce is well under this.
constexpr size_t ReportCapacity = 512;

const char* videoCodecName(CodecKind kind) {
    switch (kind) {
        case VideoH263:
            return "H.263";
        case VideoVp6:
            return "VP6";
        case VideoVp6Alpha:
            return "VP6 with alpha";
        case VideoScreen:
            return "Screen video";
        case VideoScreen2:
            return "Screen video 2";
        default:
            return "";
    }
}

const char* audioCodecName(CodecKind kind) {
    switch (kind) {
        case AudioPcm:
            return "PCM";
        case AudioAdpcm:
            return "ADPCM";
        case AudioMp3:
            return "MP3";
        case AudioNellymoser:
        case AudioNellymoser8kMono:
        case AudioNellymoser16kMono:
            return "Nellymoser";
        case AudioG711ALaw:
            return "G.711 A-law";
        case AudioG711MuLaw:
            return "G.711 mu-law";
        case AudioSpeex:
            return "Speex";
        default:
            return "";
    }
}

// The video plays at frameRate, empty frames and the lead-in included. A rate
// that is zero, negative, infinite or not a number gives no duration.
double videoSeconds(const FlvFileData& data) {
    if (!(data.frameRate > 0.0)) return 0.0;
    return static_cast<double>(data.leadInFrames + uint64_t(data.videoTags.size())) /
           data.frameRate;
}

// The sound plays with the silence the plug-in serves in it; the bit rate is
// still that of the file's bytes, of decoded sound too.
double audioSeconds(const FlvFileData& data) {
    const WAVEFORMATEX& format = data.audioFormat.wfx;
    const double rate = static_cast<double>(format.nSamplesPerSec);
    if (data.audioCodec == AudioMp3) {
        return static_cast<double>(data.samplesPerMp3Frame) *
               static_cast<double>(data.mp3Frames.size() + data.silentSamples) / rate;
    }
    if (data.audioDecoded) {
        if (rate == 0.0) return 0.0;
        return static_cast<double>(data.decodedSamples + data.silentSamples) / rate;
    }
    if (data.audioCodec == AudioPcm) {
        // The incomplete block at the end, if any, does not play.
        if (format.nBlockAlign == 0) return 0.0;
        const uint64_t blocks = data.audioBytes / format.nBlockAlign + data.silentSamples;
        return static_cast<double>(blocks) / rate;
    }
    return 0.0;
}

// Over a duration that is not positive and finite there is no meaningful
// rate, and the line says 0 rather than "inf" or "nan".
double kilobitsPerSecond(uint64_t bytes, double seconds) {
    if (!(seconds > 0.0) || !std::isfinite(seconds)) return 0.0;
    return (static_cast<double>(bytes) / BytesPerKilobit) / seconds;
}

}  // namespace

std::string buildReportText(const FlvFileData& data) {
    const WAVEFORMATEX& audio = data.audioFormat.wfx;
    char text[ReportCapacity];
    const int length = std::snprintf(
        text, sizeof text,
        "Video\r\n\r\nCodec: %s\r\nResolution: %dx%d\r\nFPS: %.4f (%.4f actual)\r\n"
        "Bitrate: %.0f kbit/s\r\n\r\nAudio\r\n\r\nCodec: %s\r\nSample rate: %d Hz\r\n"
        "Channels: %d\r\nBitrate: %.0f kbit/s\r\n\r\nMax Synch Error: %.1f ms",
        videoCodecName(data.videoCodec), static_cast<int>(data.videoFormat.biWidth),
        static_cast<int>(data.videoFormat.biHeight), data.frameRate, data.actualFrameRate,
        kilobitsPerSecond(data.videoBytes, videoSeconds(data)), audioCodecName(data.audioCodec),
        static_cast<int>(audio.nSamplesPerSec), static_cast<int>(audio.nChannels),
        kilobitsPerSecond(data.audioBytes, audioSeconds(data)), -data.maxSyncError);
    if (length < 0) return std::string();
    return std::string(text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

void showReport(const FlvFileData& data, HostWindow parent) {
    try {
        const std::string text = buildReportText(data);
#if defined(_WIN32)
        MessageBoxA(static_cast<HWND>(parent), text.c_str(), "File Information",
                    MB_ICONINFORMATION);
#else
        (void)parent;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
#endif
    } catch (...) {
        // Only the text's allocation can fail; then there is nothing to show.
    }
}

}  // namespace corvalin
