// The words and numbers of doctor's messages.
#include "inspect/finding_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "analysis/flv_format.h"
#include "base/byte_order.h"

namespace corvalin::inspect {

namespace f = corvalin::flv;

// The arguments must match the format as for printf, so strings go in through c_str().
std::string printed(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Writes at most 511 characters and the terminator; longer text is cut there, not overrun. The
    // return then copies the array into a string before it goes out of scope.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The cast makes the argument the type %llx expects, whatever uint64_t is on the platform.
std::string hex(uint64_t offset) { return printed("0x%llx", (unsigned long long)offset); }

std::string shortNumber(double value) {
    // Three decimals would turn 0.0004 into 0.000 and then 0, so small values keep significant
    // digits instead. Zero itself goes on and ends as "0".
    if (value != 0 && std::fabs(value) < 0.01) return printed("%.3g", value);
    std::string text = printed("%.3f", value);
    // Takes off zeros only while a decimal point is left: 29.970 becomes 29.97, and 100.000 loses
    // its decimals and point but keeps the zeros of 100.
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool point = text.back() == '.';
        text.pop_back();
        if (point) break;
    }
    return text;
}

std::string duration(double milliseconds) {
    // The sign is dropped, so a message has to say in words whether something is early or late.
    const double ms = std::fabs(milliseconds);
    if (ms < 1000) return printed("%.0f ms", ms);
    if (ms < 60000) return printed("%.1f s", ms / 1000);
    // 754300 ms gives 12 whole minutes and a remainder of 34300 ms, shown as "12 min 34.3 s".
    if (ms < 3600000)
        return printed("%.0f min %.1f s", std::floor(ms / 60000), std::fmod(ms, 60000) / 1000);
    // Both parts are floored because %.0f rounds: 5445000 ms is 1 h and 30.75 min, which must read
    // "1 h 30 min", not 31.
    return printed("%.0f h %.0f min", std::floor(ms / 3600000),
                   std::floor(std::fmod(ms, 3600000) / 60000));
}

std::string finerDuration(double milliseconds) {
    const double ms = std::fabs(milliseconds);
    // Only this range differs from duration(): 1480 ms reads "1.48 s" here and "1.5 s" there.
    if (ms >= 1000 && ms < 60000) return printed("%.2f s", ms / 1000);
    return duration(ms);
}

std::string channelText(unsigned channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return printed("%u channels", channels);
}

std::string plural(uint64_t count, const char* one, const char* many) {
    // Zero takes the plural form, as in "0 frames".
    return printed("%llu %s", (unsigned long long)count, count == 1 ? one : many);
}

std::string fourccText(const uint8_t* b) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // One byte outside printable ASCII voids the whole code, so control bytes do not get into
        // a message. The caller must supply four bytes.
        if (b[i] < 0x20 || b[i] > 0x7E) return "";
        text += char(b[i]);
    }
    return text;
}

std::string fourccOf(uint32_t compression) {
    uint8_t b[4];
    // The code's first character is its lowest byte, so 0x31564C46 is written out as F, L, V, 1 on
    // any machine.
    writeLittle32(b, compression);
    return compression ? fourccText(b) : "";
}

// Enhanced FLV marks its headers with the top bit of the video flags byte and
// with sound format 9, and names the codec by a FourCC after the flags byte.
std::string fileVideoCodec(const StreamFacts& video, int& codecId) {
    const uint8_t flags = video.firstFlags;
    // In an enhanced header the low bits are not read as a codec id. The -1 tells summaries() to
    // leave out its "(codec n)" note.
    if (flags & 0x80) {
        codecId = -1;
        const std::string fourcc = fourccText(video.firstCodecBytes);
        return "enhanced FLV video" + (fourcc.empty() ? "" : " (FourCC " + fourcc + ")");
    }
    codecId = f::readVideoFlags(flags).codecId;
    return videoCodecName(uint8_t(codecId));
}

std::string fileSoundFormat(const StreamFacts& audio, int& format) {
    format = f::readAudioFlags(audio.firstFlags).soundFormat;
    // Without a readable FourCC, format 9 falls through to soundFormatName(), which has no case
    // for it and calls it unknown. The caller still gets the 9 in format.
    if (format == 9) {
        const std::string fourcc = fourccText(audio.firstCodecBytes);
        if (!fourcc.empty()) return "enhanced FLV sound (FourCC " + fourcc + ")";
    }
    return soundFormatName(uint8_t(format));
}

std::string audioFlagsText(uint8_t flags) {
    const f::AudioFlags decoded = f::readAudioFlags(flags);
    const uint8_t format = decoded.soundFormat;
    std::string text = soundFormatName(format);
    text += printed(" %u Hz %s", decoded.sampleRate, channelText(decoded.channels).c_str());
    // Sample width is named only for the two uncompressed formats, PCM and its little-endian form.
    if (format == f::SoundFormatPcm || format == 3)
        text += decoded.bitsPerSample == 16 ? " 16-bit" : " 8-bit";
    return text;
}

// Codecs the plug-in does not serve need names too, because the summary says what the file holds.
// The default carries its article to fit "the file's video is an unknown codec".
std::string videoCodecName(uint8_t codecId) {
    switch (codecId) {
        case 1:
            return "JPEG";
        case f::VideoCodecH263:
            return "H.263";
        case f::VideoCodecScreen:
            return "Screen video";
        case f::VideoCodecVp6:
            return "VP6";
        case f::VideoCodecVp6Alpha:
            return "VP6 with alpha";
        case f::VideoCodecScreen2:
            return "Screen video 2";
        case 7:
            return "H.264";
        case 12:
            return "HEVC";
        default:
            return "an unknown codec";
    }
}

std::string soundFormatName(uint8_t format) {
    switch (format) {
        case f::SoundFormatPcm:
            return "PCM";
        case f::SoundFormatAdpcm:
            return "ADPCM";
        case f::SoundFormatMp3:
            return "MP3";
        case 3:
            return "PCM little-endian";
        case 4:
            return "Nellymoser 16 kHz mono";
        case f::SoundFormatNellymoser8kMono:
            return "Nellymoser 8 kHz mono";
        case f::SoundFormatNellymoser:
            return "Nellymoser";
        case 7:
            return "G.711 A-law";
        case 8:
            return "G.711 mu-law";
        case 10:
            return "AAC";
        case 11:
            return "Speex";
        case 14:
            return "MP3 8 kHz";
        case 15:
            return "device-specific sound";
        default:
            return "an unknown sound format";
    }
}

// Only Speex sound with a header found by the walk can give a reason here. An empty result for
// another format therefore says nothing about whether that format is served.
std::string soundRefusal(const FileWalk& walk) {
    if (walk.decidedSoundFormat != f::SoundFormatSpeex || !walk.speexHeader) return "";
    const codec::SpeexHeader& header = *walk.speexHeader;
    // Each reason continues this clause, giving for example "whose header (the tag at 0x1a2) asks
    // for mode 3, which the decoder does not know".
    const std::string where = "whose header (the tag at " + hex(walk.speexHeaderOffset) + ") ";
    switch (header.fault) {
        case codec::SpeexHeaderFault::None:
            return "";
        case codec::SpeexHeaderFault::Rate:
            return where + printed("gives a rate of %d Hz, on which the decoder does not start",
                                   header.rate);
        case codec::SpeexHeaderFault::Mode:
            return where + printed("asks for mode %d, which the decoder does not know (0 "
                                   "narrowband, 1 wideband, 2 ultra-wideband)",
                                   header.modeNumber);
        case codec::SpeexHeaderFault::Version:
            return where + printed("asks for bitstream version %d, which the decoder does not "
                                   "know (4)",
                                   header.version);
        case codec::SpeexHeaderFault::Channels:
            return where + printed("gives %d channels, on which the decoder does not start (1 "
                                   "or 2)",
                                   header.channels);
        // The smallest frame size depends on the mode, so the message quotes the one for this
        // header's mode; the cast needs modeNumber to be a known mode.
        case codec::SpeexHeaderFault::FrameSize:
            return where + printed("gives frames of %d samples, fewer than its mode's %u",
                                   header.frameSize,
                                   codec::speexFrameSamples(codec::SpeexMode(header.modeNumber)));
        case codec::SpeexHeaderFault::FramesPerPacket:
            return where + printed("gives %d frames per packet, on which the decoder does not "
                                   "start (1 to 64)",
                                   header.framesPerPacket);
    }
    // Reached only by a fault value with no case above; a new fault needs its own case, or it
    // reads as no refusal.
    return "";
}

}  // namespace corvalin::inspect
