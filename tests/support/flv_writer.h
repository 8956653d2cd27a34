// Builds FLV files tag by tag for the tests, so that each case states its
// bytes in a few lines, plus the codec headers the analysis looks into and a
// temporary file that removes itself.
//
//   FlvWriter w;
//   w.header();                                   // "FLV", version 1, data offset 9
//   uint64_t at = w.videoTag(0, videoFlags(1, 2), h263Picture(352, 288));
//   w.audioTag(0, audioFlags(2, 3, true, true), mp3Frame(MpegVersion::Mpeg1, 128, 44100));
//   TempFile file(w.bytes());
//   open(data, file.widePath().c_str());
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace corvalin::test {

using Bytes = std::vector<uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The flags byte of a video tag: frame type in bits 7..4 (1 = key frame),
// codec id in bits 3..0 (2 H.263, 3 screen, 4 VP6, 5 VP6 alpha, 6 screen 2).
constexpr uint8_t videoFlags(unsigned frameType, unsigned codecId) {
    return static_cast<uint8_t>(((frameType & 0xF) << 4) | (codecId & 0xF));
}

// The flags byte of an audio tag: sound format in bits 7..4 (0 PCM, 1 ADPCM,
// 2 MP3, 4 Nellymoser 16 kHz, 5 Nellymoser 8 kHz, 6 Nellymoser, 7 and 8 G.711
// A-law and mu-law, 11 Speex), rate code in bits 3..2 (0 5512,
// 1 11025, 2 22050, 3 44100 Hz), 16-bit samples in bit 1, stereo in bit 0.
constexpr uint8_t audioFlags(unsigned soundFormat, unsigned rateCode, bool sixteenBit,
                             bool stereo) {
    return static_cast<uint8_t>(((soundFormat & 0xF) << 4) | ((rateCode & 3) << 2) |
                                (sixteenBit ? 2 : 0) | (stereo ? 1 : 0));
}

constexpr uint8_t TagTypeAudio = 8;
constexpr uint8_t TagTypeVideo = 9;
constexpr uint8_t TagTypeScript = 18;

class FlvWriter {
public:
    // The 9-byte file header. A data offset above 9 is followed by filler up
    // to it; then come the 4 bytes of the first previous-tag size (0).
    FlvWriter& header(uint8_t version = 1, uint32_t dataOffset = 9, uint8_t flags = 5) {
        raw({'F', 'L', 'V', version, flags});
        be32(dataOffset);
        while (bytes_.size() < dataOffset) bytes_.push_back(0);
        be32(0);
        return *this;
    }

    // One tag: the 11-byte header, data (its size is D), and the previous-tag
    // size after it unless trailer is false. Returns the tag's file offset.
    uint64_t tag(uint8_t type, uint32_t timestamp, const Bytes& data, bool trailer = true,
                 uint32_t streamId = 0) {
        return tagWithSize(type, timestamp, static_cast<uint32_t>(data.size()), data, trailer,
                           streamId);
    }

    // A tag whose header claims dataSize bytes while only data follows, for
    // cut-short and lying tags. No trailer is written.
    uint64_t tagWithSize(uint8_t type, uint32_t timestamp, uint32_t dataSize, const Bytes& data,
                         bool trailer = false, uint32_t streamId = 0) {
        const uint64_t position = bytes_.size();
        bytes_.push_back(type);
        be24(dataSize);
        be24(timestamp & 0xFFFFFF);
        bytes_.push_back(static_cast<uint8_t>(timestamp >> 24));
        be24(streamId);
        raw(data);
        if (trailer) be32(11 + dataSize);
        return position;
    }

    // A video tag: the flags byte, then body. Returns the tag's file offset.
    uint64_t videoTag(uint32_t timestamp, uint8_t flags, const Bytes& body = {},
                      bool trailer = true) {
        return tag(TagTypeVideo, timestamp, concat({Bytes{flags}, body}), trailer);
    }

    uint64_t audioTag(uint32_t timestamp, uint8_t flags, const Bytes& body = {},
                      bool trailer = true) {
        return tag(TagTypeAudio, timestamp, concat({Bytes{flags}, body}), trailer);
    }

    FlvWriter& raw(const Bytes& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    FlvWriter& be24(uint32_t value) {
        return raw({static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value)});
    }
    FlvWriter& be32(uint32_t value) {
        return raw({static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    }
    // Cuts the last count bytes off, e.g. the trailer of the last tag.
    FlvWriter& dropLast(size_t count) {
        bytes_.resize(count < bytes_.size() ? bytes_.size() - count : 0);
        return *this;
    }

    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }

    void writeTo(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(bytes_.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }

private:
    Bytes bytes_;
};

// Writes fields of up to 32 bits, most significant bit first.
class BitWriter {
public:
    void put(uint32_t value, unsigned bitCount) {
        for (unsigned i = bitCount; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    Bytes finish(size_t minimumLength = 0) {
        while (bytes_.size() < minimumLength) bytes_.push_back(0);
        return bytes_;
    }

private:
    Bytes bytes_;
    size_t used_ = 0;
};

// A Sorenson H.263 picture header for width x height, padded with zero bytes
// or cut to exactly length bytes. The standard sizes use their size codes 2..6; any other size a
// custom code, 0 when both fit in 8 bits, else 1.
inline Bytes h263Picture(int width, int height, size_t length = 16, uint8_t temporalReference = 0) {
    struct Fixed {
        int code, width, height;
    };
    static constexpr Fixed fixed[] = {
        {2, 352, 288}, {3, 176, 144}, {4, 128, 96}, {5, 320, 240}, {6, 160, 120}};
    BitWriter bits;
    bits.put(1, 17);  // picture start code
    bits.put(0, 5);   // version
    bits.put(temporalReference, 8);
    int code = -1;
    for (const Fixed& f : fixed)
        if (f.width == width && f.height == height) code = f.code;
    if (code >= 0) {
        bits.put(static_cast<uint32_t>(code), 3);
    } else if (width < 256 && height < 256) {
        bits.put(0, 3);
        bits.put(static_cast<uint32_t>(width), 8);
        bits.put(static_cast<uint32_t>(height), 8);
    } else {
        bits.put(1, 3);
        bits.put(static_cast<uint32_t>(width), 16);
        bits.put(static_cast<uint32_t>(height), 16);
    }
    bits.put(0, 2);  // picture type: intra
    Bytes out = bits.finish(length);
    out.resize(length);
    return out;
}

// A VP6 key-frame header (the frame data after the FLV skip bytes): size
// bytes are macroblock rows then columns, so height and width are multiples
// of 16. With marker 1 or profile 0 the 16-bit partition offset comes first.
// Padded with zero bytes or cut to exactly length bytes.
inline Bytes vp6KeyFrame(int width, int height, unsigned profile = 3, unsigned marker = 0,
                         size_t length = 16) {
    Bytes out;
    out.push_back(
        static_cast<uint8_t>((0 << 7) | (10 << 1) | (marker & 1)));  // key frame, quantizer 10
    out.push_back(static_cast<uint8_t>((6 << 3) | ((profile & 3) << 1)));  // version 6
    if (marker == 1 || profile == 0) out.insert(out.end(), {0x00, 0x00});
    const auto rows = static_cast<uint8_t>(height / 16);
    const auto columns = static_cast<uint8_t>(width / 16);
    out.insert(out.end(), {rows, columns, rows, columns});
    out.resize(length);
    return out;
}

// A VP6 inter frame: the first bit is 1.
inline Bytes vp6InterFrame(size_t length = 16) {
    Bytes out(length, 0);
    if (!out.empty()) out[0] = 0x80 | (10 << 1);
    return out;
}

enum class MpegVersion : uint32_t { Mpeg25 = 0, Reserved = 1, Mpeg2 = 2, Mpeg1 = 3 };

// The 32-bit header word of an MPEG audio frame from its raw fields; layerBits
// 1 is Layer III, 2 Layer II, 3 Layer I.
constexpr uint32_t mpegAudioHeader(MpegVersion version, uint32_t layerBits, uint32_t bitRateIndex,
                                   uint32_t sampleRateIndex, bool padding = false,
                                   uint32_t channelMode = 3) {
    return 0xFFE00000u | (static_cast<uint32_t>(version) << 19) | ((layerBits & 3) << 17) |
           (1u << 16) /* no CRC */ | ((bitRateIndex & 0xF) << 12) | ((sampleRateIndex & 3) << 10) |
           (padding ? 1u << 9 : 0u) | ((channelMode & 3) << 6);
}

// A frame of length bytes that starts with header and is zero after it.
inline Bytes mpegAudioFrame(uint32_t header, size_t length) {
    Bytes out(length < 4 ? 4 : length, 0);
    out[0] = static_cast<uint8_t>(header >> 24);
    out[1] = static_cast<uint8_t>(header >> 16);
    out[2] = static_cast<uint8_t>(header >> 8);
    out[3] = static_cast<uint8_t>(header);
    return out;
}

// The Layer III tables: kbit/s by bit-rate index for MPEG-1 and for MPEG-2
// and 2.5 (one table of two rows: g++ 12 with the sanitizers reads zeros
// through a choice between two arrays), Hz by version field and index.
constexpr uint32_t Mp3Kbps[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
constexpr uint32_t Mp3Frequencies[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// The length of a Layer III frame, from the published tables.
inline uint32_t mp3FrameLength(MpegVersion version, uint32_t kbps, uint32_t sampleRate,
                               bool padding) {
    const uint32_t coefficient = version == MpegVersion::Mpeg1 ? 144 : 72;
    return coefficient * kbps * 1000 / sampleRate + (padding ? 1 : 0);
}

// The length of the Layer III frame whose four header bytes are at header,
// or 0 when they begin none.
inline uint32_t mp3FrameLengthOf(const uint8_t* header) {
    const uint32_t version = (header[1] >> 3) & 3;
    const uint32_t kbps = Mp3Kbps[version == 3 ? 0 : 1][header[2] >> 4];
    const uint32_t rateIndex = (header[2] >> 2) & 3;
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0 || ((header[1] >> 1) & 3) != 1 ||
        version == 1 || kbps == 0 || rateIndex == 3)
        return 0;
    return mp3FrameLength(MpegVersion(version), kbps, Mp3Frequencies[version][rateIndex],
                          (header[2] >> 1) & 1);
}

// Channel modes of the frame header: stereo and single channel.
constexpr uint32_t ChannelModeStereo = 0;
constexpr uint32_t ChannelModeMono = 3;

// A valid Layer III frame at kbps and sampleRate (which must be in the
// version's tables), zero after its header, of its exact length.
inline Bytes mp3Frame(MpegVersion version, uint32_t kbps, uint32_t sampleRate, bool padding = false,
                      uint32_t channelMode = ChannelModeStereo) {
    const uint32_t* rates = Mp3Kbps[version == MpegVersion::Mpeg1 ? 0 : 1];
    uint32_t bitRateIndex = 0;
    for (uint32_t i = 1; i < 15; ++i)
        if (rates[i] == kbps) bitRateIndex = i;
    uint32_t frequencyIndex = 3;
    for (uint32_t i = 0; i < 3; ++i)
        if (Mp3Frequencies[static_cast<uint32_t>(version)][i] == sampleRate) frequencyIndex = i;
    if (bitRateIndex == 0 || frequencyIndex == 3) throw std::invalid_argument("no such MP3 frame");
    return mpegAudioFrame(
        mpegAudioHeader(version, 1, bitRateIndex, frequencyIndex, padding, channelMode),
        mp3FrameLength(version, kbps, sampleRate, padding));
}

// frames of 16-bit PCM, a sine of hz at rate Hz and amplitude (of 32767) in
// every channel, each sample stored little- or big-endian.
inline Bytes pcm16Sine(size_t frames, unsigned channels, bool bigEndian, double hz = 440,
                       double rate = 44100, double amplitude = 8000) {
    Bytes out;
    out.reserve(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(
            std::lround(amplitude * std::sin(6.283185307179586 * hz * double(i) / rate))));
        for (unsigned c = 0; c < channels; ++c) {
            const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
            out.push_back(bigEndian ? high : low);
            out.push_back(bigEndian ? low : high);
        }
    }
    return out;
}

// The 80-byte Speex header packet that GStreamer's flvmux writes in front of
// the frames, little-endian: "Speex   ", a version text, the version id, the
// header size, rate, mode, bitstream version, channels, bit rate, frame size
// (the mode's by default), VBR, frames per packet, extra headers, reserved.
inline Bytes speexHeaderPacket(int32_t rate, int32_t mode, int32_t channels,
                               int32_t framesPerPacket = 1, int32_t version = 4,
                               int32_t frameSize = 0) {
    Bytes out(80, 0);
    const std::string text = "Speex   1.2.1";
    std::copy(text.begin(), text.end(), out.begin());
    const int32_t fields[] = {1,       80, rate, mode, version, channels, -1,
                              frameSize ? frameSize : 160 << (mode & 3), 0, framesPerPacket, 0,
                              0,       0};
    size_t at = 28;
    for (int32_t field : fields)
        for (int shift = 0; shift < 32; shift += 8) out[at++] = uint8_t(uint32_t(field) >> shift);
    return out;
}

// The comment packet after it: the vendor text and no comments, each count
// 32-bit little-endian.
inline Bytes speexCommentPacket(const std::string& vendor = "Encoded with GStreamer Speexenc") {
    Bytes out;
    auto put32 = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
    };
    put32(uint32_t(vendor.size()));
    out.insert(out.end(), vendor.begin(), vendor.end());
    put32(0);
    return out;
}

// An ID3v2.4 tag of length bytes in all (at least 10): its 10-byte header,
// then fill.
inline Bytes id3v2Tag(uint32_t length, uint8_t fill = 0) {
    const uint32_t size = length - 10;
    Bytes out{'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    out.resize(length, fill);
    return out;
}

// The ways one tag header gets damaged, as the tests damage them.
enum class HeaderDamage {
    SizeLowBytePlus16,    // a walk that jumps by it lands 16 bytes further on
    SizeLowByteMinus16,   // ... 16 bytes short, inside the tag's own payload
    ZeroBytesOverHead,    // the first 8 bytes zero: type 0, 0 data bytes
    SizeHighByteFlipped,  // the tag claims 16 MB more
    TypeTopBitSet,        // a type of no known kind
};

inline void damageTagHeader(Bytes& bytes, uint64_t tag, HeaderDamage how) {
    switch (how) {
        case HeaderDamage::SizeLowBytePlus16:
            bytes[tag + 3] = static_cast<uint8_t>(bytes[tag + 3] + 16);
            break;
        case HeaderDamage::SizeLowByteMinus16:
            bytes[tag + 3] = static_cast<uint8_t>(bytes[tag + 3] - 16);
            break;
        case HeaderDamage::ZeroBytesOverHead:
            for (uint64_t i = 0; i < 8; ++i) bytes[tag + i] = 0;
            break;
        case HeaderDamage::SizeHighByteFlipped:
            bytes[tag + 1] ^= 0xFF;
            break;
        case HeaderDamage::TypeTopBitSet:
            bytes[tag] ^= 0x80;
            break;
    }
}

// A stream cut into payloads of every bytes, the last one shorter.
inline std::vector<Bytes> cutEvery(const Bytes& stream, size_t every) {
    std::vector<Bytes> payloads;
    for (size_t at = 0; at < stream.size(); at += every)
        payloads.emplace_back(
            stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(
                                 at + every < stream.size() ? at + every : stream.size()));
    return payloads;
}

// An MP3 sound file without onMetaData: the header says audio only, then one
// audio tag per payload, 26 ms apart, each with flags (by default MP3 at
// 44100 Hz, 16-bit stereo).
inline Bytes mp3File(const std::vector<Bytes>& payloads,
                     uint8_t flags = audioFlags(2, 3, true, true)) {
    FlvWriter w;
    w.header(1, 9, 4);
    uint32_t time = 0;
    for (const Bytes& payload : payloads) {
        w.audioTag(time, flags, payload);
        time += 26;
    }
    return w.bytes();
}

// A file in the temporary folder under a fresh name, removed when this goes.
class TempFile {
public:
    TempFile() : path_(freshPath()) {}
    explicit TempFile(const Bytes& content) : TempFile() { write(content); }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const Bytes& content) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + path_.string());
    }

    const std::filesystem::path& path() const { return path_; }
    std::wstring widePath() const { return path_.wstring(); }

private:
    static std::filesystem::path freshPath() {
        static std::atomic<unsigned> counter{0};
        std::random_device entropy;
        const std::string name = "corvalin-test-" + std::to_string(entropy()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + ".flv";
        return std::filesystem::temp_directory_path() / name;
    }

    std::filesystem::path path_;
};

// A folder in the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        TempFile name;  // a fresh name
        path_ = name.path();
        path_.replace_extension();
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken the write permission away.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }
    // The names in the folder, hidden ones included.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(path_))
            found.insert(entry.path().filename().string());
        return found;
    }

private:
    std::filesystem::path path_;
};

}  // namespace corvalin::test
