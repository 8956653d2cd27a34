// libFuzzer entry point: one input is one FLV file. It goes the whole way the
// host goes: the driver makes an input file, the file opens the input from
// disk, both sources answer every query for every sample and for sample
// numbers outside the stream, every sample is read with a buffer that fits and
// with one that is a byte too small (the sound the plug-in decodes, decoded),
// the video decoder decodes every frame, and the report text is built.
// Besides the sanitizers, the answers are checked against the record and
// against the input's own bytes; a broken promise aborts, which the fuzzer
// reports.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "host/interfaces.h"
#include "crosscheck/cross_checks.h"
#include "codec/sound_layout.h"
#include "plugin/input_file.h"
#include "plugin/report.h"
#include "sources/decoded_sound.h"

namespace corvalin {
namespace {

// Prints what was expected and aborts, so that the fuzzer keeps the input.
[[noreturn]] void broken(const char* what, long long detail = 0) {
    std::fprintf(stderr, "flv_fuzzer: broken promise: %s (%lld)\n", what, detail);
    std::abort();
}

void expect(bool holds, const char* what, long long detail = 0) {
    if (!holds) broken(what, detail);
}

// Formats each message as a host would, so that the arguments the plug-in
// passes are really consumed, and counts them.
class CountingErrorCallback final : public ErrorCallback {
public:
    void* CORVALIN_CALL lookupExtendedApi(const char*) override { return nullptr; }
    void CORVALIN_CDECL setError(const char* format, ...) override {
        char text[512];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        ++messages;
    }
    void CORVALIN_CALL setErrorOutOfMemory() override { ++messages; }
    uint32_t CORVALIN_CALL cpuFeatureFlags() override { return 0; }

    int messages = 0;
};

// The input lives in one anonymous file in memory per process, which the
// plug-in opens by its name under /proc/self/fd: it has no name in any
// folder, so no way out of the process (a finding, a time-out, running out
// of memory, a kill) leaves it behind.
int inputDescriptor() {
    static const int descriptor = memfd_create("corvalin-fuzz-input", 0);
    if (descriptor < 0) broken("cannot make the input file in memory", errno);
    return descriptor;
}

const std::string& inputPath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(inputDescriptor());
    return path;
}

void writeInput(const uint8_t* bytes, size_t size) {
    const int descriptor = inputDescriptor();
    if (ftruncate(descriptor, 0) != 0) broken("cannot empty the input file", errno);
    size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(descriptor, bytes + done, size - done, off_t(done));
        if (written <= 0) broken("cannot write the input file", errno);
        done += size_t(written);
    }
}

// Sample numbers no stream has: before the first, the count itself, and the
// extremes of the host's 64-bit argument.
std::vector<int64_t> outOfRange(int64_t count) {
    return {-1, count, count + 1, std::numeric_limits<int64_t>::max(),
            std::numeric_limits<int64_t>::min()};
}

constexpr uint8_t Canary = 0xA5;

// Whether every byte equals value. One memcmp of the bytes against themselves
// shifted by one, rather than a loop that the coverage instrumentation would
// trace byte by byte.
bool allBytesAre(const void* bytes, size_t count, uint8_t value) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return count == 0 || (b[0] == value && std::memcmp(b, b + 1, count - 1) == 0);
}

struct Input {
    const uint8_t* bytes;
    size_t size;

    // True when the bytes equal the input at position.
    bool holds(uint64_t position, const uint8_t* read, uint32_t count) const {
        if (position > size || count > size - position) return false;
        return std::memcmp(bytes + position, read, count) == 0;
    }
};

// The three head slots of one table: every identifier, and the count must be
// where it was afterwards.
void checkHead(Xunk* table, std::initializer_list<uint32_t> offered) {
    const int32_t count = table->addRef() - 1;
    expect(table->release() == count, "addRef and release pair up");
    for (uint32_t id : {Xunk::id, Xifd::id, Xifl::id, Xsts::id, Xst2::id, Xvds::id, Xads::id,
                        Xvde::id, Cdmg::id}) {
        bool isOffered = false;
        for (uint32_t o : offered) isOffered = isOffered || o == id;
        void* answer = table->findInterface(id);
        expect((answer != nullptr) == isOffered, "findInterface answers what the object offers",
               id);
    }
    expect(table->findInterface(0) == nullptr, "findInterface refuses an unknown identifier");
    expect(table->addRef() == count + 1 && table->release() == count,
           "findInterface leaves the count alone");
}

// Buffers for the reads, kept from one sample to the next: the streams of a
// small input can hold a million empty frames, and an allocation per read
// would cost more than the reads.
std::vector<uint8_t>& scratch(size_t which, size_t size) {
    static std::vector<uint8_t> buffers[2];
    if (buffers[which].size() < size) buffers[which].resize(size);
    return buffers[which];
}

// One read of sample `start`: the counts first with a null buffer, then with a
// buffer that fits, then with one byte too few. Returns the bytes read, valid
// until the next call.
const uint8_t* readAll(Xsts* source, int64_t start, uint32_t count, uint32_t& bytes,
                       uint32_t& samples) {
    bytes = 0xFFFFFFFF;
    samples = 0xFFFFFFFF;
    expect(source->readSamples(start, count, nullptr, 0, &bytes, &samples),
           "a null buffer asks only for the counts", start);
    const uint32_t needed = bytes;
    const uint32_t neededSamples = samples;
    expect(needed != 0xFFFFFFFF && neededSamples != 0xFFFFFFFF, "both counts are set", start);

    uint8_t* buffer = scratch(0, size_t(needed) + 1).data();
    buffer[needed] = Canary;
    expect(source->readSamples(start, count, buffer, needed, &bytes, &samples),
           "a buffer that fits is read", start);
    expect(bytes == needed && samples == neededSamples, "the counts do not depend on the buffer",
           start);
    expect(buffer[needed] == Canary, "nothing is written past the bytes read", start);

    if (needed > 0) {
        uint8_t* tooSmall = scratch(1, needed).data();
        std::memset(tooSmall, Canary, needed);
        bytes = samples = 0;
        expect(!source->readSamples(start, count, tooSmall, needed - 1, &bytes, &samples),
               "a buffer one byte too small is refused", start);
        expect(bytes == needed && samples == neededSamples,
               "a refused read still tells what it needs", start);
        expect(allBytesAre(tooSmall, needed, Canary), "a refused read leaves the buffer alone",
               start);
    }
    return buffer;
}

void checkOutOfRangeReads(Xsts* source, int64_t count) {
    for (int64_t start : outOfRange(count)) {
        uint32_t bytes = 7, samples = 7;
        uint8_t buffer[16];
        expect(source->readSamples(start, 1, buffer, sizeof buffer, &bytes, &samples),
               "a sample outside the stream gets the end-of-stream answer", start);
        expect(bytes == 0 && samples == 0, "the end of the stream delivers nothing", start);
        expect(source->readSamples(start, 0xFFFFFFFF, nullptr, 0, &bytes, &samples) &&
                   bytes == 0 && samples == 0,
               "the end of the stream delivers nothing, whatever the count", start);
    }
}

void checkCommonSlots(Xsts* source) {
    expect(source->getErrorMode() == 0, "the error mode is 0");
    source->setErrorMode(1);
    expect(source->getErrorMode() == 0, "the error mode stays 0");
    expect(source->isErrorModeSupported(0) && !source->isErrorModeSupported(1),
           "only error mode 0 is supported");
    expect(!source->isVariableRate(), "the rate is constant");
    for (int64_t value : outOfRange(0)) {
        expect(source->timeToPosition(value) == 0 && source->positionToTime(value) == 0,
               "no time base of its own", value);
    }
}

// A few bytes of input can make a stream of a million inserted empty frames,
// all answered by the same code. Beyond the first and the last of them, one
// in 257 is asked; every scanned frame always is.
bool worthAsking(const TagEntry& entry, int64_t sample, int64_t count) {
    constexpr int64_t AskedAtEachEnd = 4096;
    const bool inserted = entry.payloadOffset == 0 && entry.sizeAndFlags == 0;
    return !inserted || sample < AskedAtEachEnd || count - sample <= AskedAtEachEnd ||
           sample % 257 == 0;
}

void exerciseVideo(Xvds* video, const FlvFileData& record, const Input& input) {
    checkHead(video, {Xunk::id, Xsts::id, Xvds::id});
    auto* source = static_cast<Xsts*>(video->findInterface(Xsts::id));
    expect(source != nullptr, "the video source is a stream source");
    checkHead(source, {Xunk::id, Xsts::id, Xvds::id});
    checkCommonSlots(source);

    StreamDescription info{};
    std::memset(&info, Canary, sizeof info);
    source->getStreamInfo(info);
    const int64_t count = info.sampleCount;
    const int64_t leadIn = record.leadInFrames;
    expect(count >= 1 && static_cast<uint64_t>(count) == leadIn + record.videoTags.size(),
           "one video sample per frame of the lead-in and per entry", count);
    expect(info.rateDenominator != 0, "the video rate has a denominator");
    expect(allBytesAre(info.hostReserved, sizeof info.hostReserved, Canary),
           "the host's part of the record is kept");

    expect(source->getFormat() == &record.videoFormat, "the format is the record's");
    expect(source->getFormatSize() == 40, "the video format is a BITMAPINFOHEADER");

    VideoDescription description{};
    video->getVideoInfo(description);
    expect(description.pictureWidth == record.videoFormat.biWidth &&
               description.pictureHeight == record.videoFormat.biHeight,
           "the picture size agrees with the format");
    void* model = &description;
    expect(!video->createDecoderModel(&model) && model == &description,
           "no decoder model is offered and nothing is touched");

    // The lead-in: empty key frames with no place in the file, in front.
    for (int64_t sample = 0; sample < leadIn; ++sample) {
        if (sample >= 4 && leadIn - sample > 4) continue;
        SampleDescription sampleInfo{};
        video->getSampleInfo(sample, sampleInfo);
        expect(sampleInfo.typeChar == 'K' && sampleInfo.frameType == 0 &&
                   sampleInfo.bytePosition == -1,
               "a lead-in frame is a key frame of no place", sample);
        expect(video->isKey(sample), "a lead-in frame is a key frame", sample);
        uint32_t bytes = 0, samples = 0;
        readAll(source, sample, 1, bytes, samples);
        expect(bytes == 0 && samples == 1, "a lead-in frame is one frame of no bytes", sample);
    }
    for (int64_t sample = leadIn; sample < count; ++sample) {
        const TagEntry& entry = record.videoTags[static_cast<size_t>(sample - leadIn)];
        if (!worthAsking(entry, sample, count)) continue;
        SampleDescription sampleInfo{};
        std::memset(&sampleInfo, Canary, sizeof sampleInfo);
        video->getSampleInfo(sample, sampleInfo);
        const bool empty = entry.sizeAndFlags == 0;
        expect(sampleInfo.bytePosition == (empty ? -1 : static_cast<int64_t>(entry.payloadOffset)),
               "the sample's byte position", sample);
        expect(sampleInfo.typeChar == (entry.isKeyFrame() ? 'K' : empty ? 'D' : ' '),
               "the sample's type", sample);
        expect(allBytesAre(sampleInfo.hostReserved, sizeof sampleInfo.hostReserved, Canary),
               "bytes 2..7 are the host's", sample);
        expect(video->isKey(sample) == entry.isKeyFrame(), "isKey agrees with the entry", sample);
        expect(video->frameForSample(sample) == sample && video->sampleForFrame(sample) == sample &&
                   video->realFrame(sample) == sample && video->samplePosition(sample) == -1,
               "frames and samples are the same numbers", sample);

        uint32_t bytes = 0, samples = 0;
        const uint8_t* frame = readAll(source, sample, 0, bytes, samples);
        expect(samples == 1 && bytes == entry.size(), "one frame of its entry's size", sample);
        if (bytes > 0)
            expect(input.holds(entry.payloadOffset, frame, bytes),
                   "the frame's bytes are the file's", sample);
    }

    checkOutOfRangeReads(source, count);
    for (int64_t sample : outOfRange(count)) {
        SampleDescription sampleInfo{};
        std::memset(&sampleInfo, Canary, sizeof sampleInfo);
        video->getSampleInfo(sample, sampleInfo);
        expect(allBytesAre(&sampleInfo, sizeof sampleInfo, Canary),
               "no description for a sample outside the stream", sample);
        expect(!video->isKey(sample), "a sample outside the stream is no key frame", sample);
        expect(video->frameForSample(sample) == sample && video->samplePosition(sample) == -1,
               "frame numbers pass through", sample);
    }
}

// The sound the plug-in decodes: 16-bit PCM of the decoded samples and the
// silence, read the editor's way many samples at a time from the start, then
// again at places the input names, which must give the same samples; what
// the decoder rejected is counted.
void exerciseDecodedAudio(Xsts* source, Cdmg* damage, const FlvFileData& record, const Input& input,
                          int64_t count) {
    const WAVEFORMATEX& format = record.audioFormat.wfx;
    expect(format.wFormatTag == 1 && format.wBitsPerSample == 16 &&
               format.nBlockAlign == 2 * format.nChannels && format.nChannels >= 1,
           "decoded sound is 16-bit PCM");
    expect(static_cast<uint64_t>(count) == record.decodedSamples + record.silentSamples,
           "one sample per decoded sample and per silent one", count);
    expect(record.decodedTagStart.size() == record.audioTags.size(),
           "one decoded start per audio tag");
    for (size_t i = 1; i < record.decodedTagStart.size(); ++i)
        expect(record.decodedTagStart[i] >= record.decodedTagStart[i - 1], "decoded starts add up",
               static_cast<long long>(i));
    expect(damage->damagedCount() == 0 && damage->firstDamagedSample() == -1 &&
               damage->firstDamagedOffset() == -1,
           "nothing is damaged before it is read");
    // A stream of millions of samples is read at its start and its end.
    constexpr int64_t ReadWhole = 1 << 21;
    const uint32_t blockAlign = format.nBlockAlign;
    std::vector<int16_t> served(size_t(std::min(count, 2 * ReadWhole)) * format.nChannels);
    auto readRange = [&](int64_t from, int64_t to, size_t into, uint32_t perRead) {
        for (int64_t sample = from; sample < to;) {
            const auto asked = uint32_t(std::min<int64_t>(perRead, to - sample));
            uint32_t bytes = 0, samples = 0;
            const uint8_t* read = readAll(source, sample, asked, bytes, samples);
            expect(samples >= 1 && samples <= asked, "a read delivers samples", sample);
            expect(bytes == samples * blockAlign, "whole samples of every channel", sample);
            for (uint32_t i = 0; i < bytes / 2; ++i)
                served[into + i] = int16_t(uint16_t(read[2 * i] | read[2 * i + 1] << 8));
            into += bytes / 2;
            sample += samples;
        }
    };
    const bool whole = count <= 2 * ReadWhole;
    const int64_t head = whole ? count : ReadWhole;
    const uint32_t editorRead = std::max<uint32_t>(format.nSamplesPerSec / 5, 1);
    readRange(0, head, 0, editorRead);
    if (!whole)
        readRange(count - ReadWhole, count, size_t(ReadWhole) * format.nChannels, editorRead);
    const uint64_t damagedAfterRead = damage->damagedCount();
    if (damagedAfterRead != 0) {
        expect(damage->firstDamagedSample() >= 0 && damage->firstDamagedSample() < count,
               "the first damaged sample is one of the stream's", damage->firstDamagedSample());
        expect(damage->firstDamagedOffset() >= 13 &&
                   uint64_t(damage->firstDamagedOffset()) < input.size,
               "the first damaged tag is in the file", damage->firstDamagedOffset());
    }
    // Reads elsewhere, in the order the input gives. They are exact, but
    // for Speex only within the warm-up from the start: further on, a fresh
    // decoder's filters settle on real sound within 1 of the read from the
    // start, and on the bits of a fuzzer, which are no sound, need not.
    const bool speex = record.audioCodec == AudioSpeex;
    const uint64_t exactSpeex =
        record.silence.empty() ? DecodedSound::SpeexWarmUpFrames *
                                     codec::speexFrameSamples(codec::SpeexMode(record.speexMode))
                               : 0;
    for (size_t k = 0; k < 12 && count > 0; ++k) {
        const uint32_t pick = uint32_t(input.bytes[(k * 7919) % input.size]) << 16 |
                              uint32_t(input.bytes[(k * 104729 + 1) % input.size]) << 8 |
                              input.bytes[(k * 1299709 + 2) % input.size];
        int64_t start = int64_t(pick % uint64_t(count));
        if (!whole) start = start % 2 < 1 ? start % ReadWhole : count - 1 - start % ReadWhole;
        const int64_t length = std::min<int64_t>(600, whole               ? count - start
                                                      : start < ReadWhole ? ReadWhole - start
                                                                          : count - start);
        const size_t at =
            size_t(whole || start < ReadWhole ? start : start - (count - 2 * ReadWhole)) *
            format.nChannels;
        const bool exact = !speex || uint64_t(start + length) <= exactSpeex;
        for (int64_t sample = start; sample < start + length;) {
            uint32_t bytes = 0, samples = 0;
            const uint8_t* read =
                readAll(source, sample, uint32_t(start + length - sample), bytes, samples);
            expect(samples >= 1, "a read elsewhere delivers samples", sample);
            const size_t from = at + size_t(sample - start) * format.nChannels;
            for (uint32_t i = 0; exact && i < bytes / 2; ++i)
                expect(int16_t(uint16_t(read[2 * i] | read[2 * i + 1] << 8)) == served[from + i],
                       "a read elsewhere gives the samples of the read from the start", sample);
            sample += samples;
        }
    }
    expect(damage->damagedCount() >= damagedAfterRead, "damage once counted stays counted");
    checkOutOfRangeReads(source, count);
}

// The host's pixel formats the decoder offers, and some it does not.
constexpr int32_t TriedFormats[] = {15, 11, 10, 8, 7, 6, 5, 0, 12, 9};

// The decoder over every frame, as the host drives it: its own format first,
// frames decoded to reach others among them, formats the input's bytes
// choose on the way, the host's three forms of a sample of no bytes and a
// reset now and then. Nothing the frames hold is ever an error, and the
// frame buffer stays where it was.
void exerciseDecoder(Xvds* video, const FlvFileData& record, const Input& input,
                     const CountingErrorCallback& callback) {
    auto* source = static_cast<Xsts*>(video->findInterface(Xsts::id));
    const int32_t width = record.videoFormat.biWidth;
    const int32_t height = record.videoFormat.biHeight;
    const bool decodable = width > 0 && height > 0 && width <= 4096 && height <= 4096;
    const int before = callback.messages;
    void* made = nullptr;
    const bool created = video->createDecoder(&made);
    expect(created == decodable, "a decoder exactly for a picture size it can hold", width);
    expect(callback.messages == before + (decodable ? 0 : 1), "no decoder, and a message why");
    if (!created) {
        expect(made == nullptr, "no decoder leaves the out-argument alone");
        return;
    }
    auto* decoder = static_cast<Xvde*>(made);
    checkHead(decoder, {Xunk::id, Xvde::id, Cdmg::id});
    auto* damage = static_cast<Cdmg*>(decoder->findInterface(Cdmg::id));
    expect(decoder->setTargetFormat(0, false), "the codec's own format is taken");
    const Pixmap* pixmap = &decoder->frameBuffer();
    const void* base = decoder->frameBufferBase();
    expect(pixmap->w == width && pixmap->h == height && pixmap->data != nullptr,
           "the frame buffer holds the stream's picture size");
    expect(!decoder->isFrameBufferValid(), "no picture before the first frame");

    StreamDescription info{};
    source->getStreamInfo(info);
    const int64_t count = info.sampleCount;
    // Pictures of many megapixels take the library long: of those, the
    // first frames.
    const bool large = int64_t(width) * height > 1024 * 1024;
    int64_t decoded = 0;
    for (int64_t sample = 0; sample < count; ++sample) {
        const TagEntry* entry =
            sample < record.leadInFrames
                ? nullptr
                : &record.videoTags[static_cast<size_t>(sample - record.leadInFrames)];
        if (entry && !worthAsking(*entry, sample, count)) continue;
        if (large && decoded >= 8) break;
        const uint8_t chooser = input.size ? input.bytes[size_t(sample) % input.size] : 0;
        if (sample % 61 == 17) {
            const int32_t format = TriedFormats[chooser % std::size(TriedFormats)];
            const bool offered = format != 12 && format != 9;
            expect(decoder->setTargetFormat(format, (chooser & 0x80) != 0) == offered,
                   "the formats offered are taken", format);
            expect(&decoder->frameBuffer() == pixmap && decoder->frameBufferBase() == base,
                   "the frame buffer does not move");
        }
        if (sample % 97 == 50) {
            decoder->reset();
            expect(!decoder->isFrameBufferValid(), "a reset drops the picture");
        }
        uint32_t bytes = 0, samples = 0;
        const uint8_t* frame = readAll(source, sample, 1, bytes, samples);
        const bool preroll = sample % 3 == 1;
        const void* answer = nullptr;
        if (bytes == 0) {
            static const uint8_t oneByte = 0;
            switch (chooser % 3) {
                case 0:
                    answer = decoder->decodeFrame(nullptr, 0, preroll, sample, sample);
                    break;
                case 1:
                    answer = decoder->decodeFrame(&oneByte, 0, preroll, sample, sample);
                    break;
                default:
                    answer = decoder->decodeFrame(nullptr, 0, preroll, -1, sample);
                    break;
            }
        } else {
            answer = decoder->decodeFrame(frame, bytes, preroll, sample, sample);
            ++decoded;
        }
        expect(answer == base, "decodeFrame answers the frame buffer", sample);
        expect(decoder->isFrameBufferValid(), "a decoded frame leaves a picture", sample);
    }
    expect(callback.messages == before, "decoding reports nothing to the host");
    expect(damage->damagedCount() <= uint64_t(decoded), "no more damaged frames than frames",
           static_cast<long long>(damage->damagedCount()));
    const int64_t first = damage->firstDamagedSample();
    expect((damage->damagedCount() == 0) == (first == -1) && first < count,
           "the first damaged frame is one of the stream's", first);
    expect(decoder->release() == 0, "the host's reference to the decoder is the last");
}

void exerciseAudio(Xads* audio, const FlvFileData& record, const Input& input) {
    checkHead(audio, {Xunk::id, Xsts::id, Xst2::id, Xads::id, Cdmg::id});
    auto* source = static_cast<Xsts*>(audio->findInterface(Xsts::id));
    auto* second = static_cast<Xst2*>(audio->findInterface(Xst2::id));
    auto* damage = static_cast<Cdmg*>(audio->findInterface(Cdmg::id));
    expect(source != nullptr && second != nullptr && damage != nullptr,
           "the audio source offers its stream tables and its damage count");
    checkHead(source, {Xunk::id, Xsts::id, Xst2::id, Xads::id, Cdmg::id});
    checkHead(second, {Xunk::id, Xsts::id, Xst2::id, Xads::id, Cdmg::id});
    checkHead(damage, {Xunk::id, Xsts::id, Xst2::id, Xads::id, Cdmg::id});
    checkCommonSlots(source);
    audio->getAudioInfo(nullptr);

    StreamDescription info{};
    std::memset(&info, Canary, sizeof info);
    source->getStreamInfo(info);
    expect(allBytesAre(info.hostReserved, sizeof info.hostReserved, Canary),
           "the host's part of the record is kept");
    StreamDescriptionV2 info2{};
    std::memset(&info2, Canary, sizeof info2);
    second->getStreamInfoV2(info2);
    expect(info2.info.rateNumerator == info.rateNumerator &&
               info2.info.rateDenominator == info.rateDenominator &&
               info2.info.sampleCount == info.sampleCount,
           "both stream descriptions agree");
    const uint32_t untouched = 0xA5A5A5A5;
    expect(info2.streamFlags == (record.audioIsMp3 ? 1u : untouched), "streamFlags", info2.streamFlags);
    expect(info2.codecHint == untouched, "the codec hint is the host's");

    const int32_t formatSize = source->getFormatSize();
    expect(source->getFormat() == &record.audioFormat, "the format is the record's");
    expect(formatSize == (record.audioIsMp3 ? 30 : 18), "the audio format's size", formatSize);

    const int64_t count = info.sampleCount;
    expect(count >= 0, "a sample count is never negative", count);
    if (record.audioDecoded) {
        exerciseDecodedAudio(source, damage, record, input, count);
        return;
    }
    expect(damage->damagedCount() == 0, "sound the host decodes has no damage of the plug-in's");
    // The stream is the payloads joined in file order.
    std::vector<uint8_t> joined;
    for (const TagEntry& tag : record.audioTags)
        joined.insert(joined.end(), input.bytes + tag.payloadOffset,
                      input.bytes + tag.payloadOffset + tag.size());
    const std::vector<SilenceRun>& silence = record.silence;
    uint64_t silent = 0;
    for (size_t i = 0; i < silence.size(); ++i) {
        expect(silence[i].samples > 0, "a run of silence is not empty", static_cast<long long>(i));
        expect(i == 0 || silence[i].before > silence[i - 1].before,
               "runs of silence stand in front of samples in order", static_cast<long long>(i));
        expect(silence[i].firstSample == silence[i].before + silent,
               "a run begins after the sound and the silence before it", static_cast<long long>(i));
        silent += silence[i].samples;
    }
    expect(silent == record.silentSamples, "the runs of silence add up");
    if (record.audioIsMp3) {
        expect(static_cast<uint64_t>(count) == record.mp3Frames.size() + silent,
               "one sample per MP3 frame and per silent frame");
        uint32_t longest = 0;
        size_t run = 0;
        uint64_t real = 0;
        for (int64_t sample = 0; sample < count;) {
            if (run < silence.size() && silence[run].before == real) {
                // Silence is the stream's own header, without CRC and padding,
                // and zero bytes: never the file's.
                const uint64_t samples = silence[run++].samples;
                const uint32_t header = record.silentMp3Header;
                expect((header >> 21) == 0x7FF && (header & 0x10000) && !(header & 0x200),
                       "a silent frame has a header without CRC and padding", sample);
                for (uint64_t k = 0; k < samples; ++k) {
                    if (k >= 4 && samples - k > 4) continue;
                    uint32_t bytes = 0, got = 0;
                    const uint8_t* read = readAll(source, sample + int64_t(k), 2, bytes, got);
                    expect(got == 1 && bytes == record.silentMp3FrameLength && bytes > 4,
                           "one silent MP3 frame", sample);
                    const uint8_t head[4] = {uint8_t(header >> 24), uint8_t(header >> 16),
                                             uint8_t(header >> 8), uint8_t(header)};
                    // Its side information is zero but for main_data_begin (9 bits
                    // in MPEG-1, 8 in MPEG-2 and 2.5): no granule holds a bit, so it
                    // decodes as silence, whatever the end of its main data area
                    // carries for the frame after it.
                    const bool mpeg1 = ((header >> 19) & 3) == 3;
                    const bool mono = ((header >> 6) & 3) == 3;
                    const uint32_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
                    expect(std::memcmp(read, head, 4) == 0 && bytes >= 4 + side &&
                               (mpeg1 ? (read[5] & 0x7F) == 0 && allBytesAre(read + 6, side - 2, 0)
                                      : allBytesAre(read + 5, side - 1, 0)),
                           "a silent frame is its header and side information with no bits",
                           sample);
                    longest = std::max(longest, bytes);
                }
                sample += int64_t(samples);
                continue;
            }
            expect(real < record.mp3Frames.size(), "silence stands only in front of sound", sample);
            const Mp3FrameEntry& frame = record.mp3Frames[static_cast<size_t>(real++)];
            uint32_t bytes = 0, samples = 0;
            const uint8_t* read = readAll(source, sample, 3, bytes, samples);
            expect(samples == 1 && bytes == frame.frameLength, "one whole MP3 frame", sample);
            // A frame gathered across tags is its bytes in the joined payloads
            // as much as one that lies inside its tag.
            const uint64_t start = record.audioTagStart[frame.tagIndex] + frame.offsetInTag;
            expect(start + bytes <= joined.size() &&
                       std::memcmp(read, joined.data() + start, bytes) == 0,
                   "the frame's bytes are the joined payloads'", sample);
            longest = std::max(longest, frame.frameLength);
            ++sample;
        }
        expect(run == silence.size(), "every run of silence is served");
        expect(record.audioFormat.wfx.nBlockAlign >= longest ||
                   record.maxAudioTagSize > 64512,
               "one sample's block holds the longest frame", longest);
    } else {
        const uint32_t blockAlign = record.audioFormat.wfx.nBlockAlign;
        expect(blockAlign != 0 || count == 0, "PCM samples are blocks");
        const uint64_t blocks = count - int64_t(silent);
        // Up to the last whole block.
        expect(blockAlign == 0 || (static_cast<uint64_t>(count) >= silent &&
                                   blocks * blockAlign <= joined.size() &&
                                   joined.size() - blocks * blockAlign < blockAlign),
               "the sample count is the whole blocks of the joined payloads and the silence",
               count);
        joined.resize(static_cast<size_t>(blocks) * blockAlign);
        const uint8_t silentByte = record.audioFormat.wfx.wBitsPerSample == 8 ? 0x80 : 0;
        // Where a served sample lies: in a run of silence, with the silent
        // samples left, or at a block of the file's sound, with the blocks
        // left before the next run.
        struct Place {
            bool silent;
            uint64_t block;
            uint64_t left;
        };
        auto placeOf = [&](uint64_t served) {
            const auto next = std::upper_bound(
                silence.begin(), silence.end(), served,
                [](uint64_t at, const SilenceRun& run) { return at < run.firstSample; });
            const uint64_t nextBefore = next == silence.end() ? blocks : next->before;
            if (next == silence.begin()) return Place{false, served, nextBefore - served};
            const SilenceRun& run = *(next - 1);
            if (served < run.firstSample + run.samples)
                return Place{true, 0, run.firstSample + run.samples - served};
            const uint64_t block = run.before + (served - run.firstSample - run.samples);
            return Place{false, block, nextBefore - block};
        };
        // One sample at a time, every block arrives on its own; of each run
        // of silence the first and the last few.
        int64_t one = 0;
        uint64_t block = 0;
        for (size_t run = 0;; ++run) {
            const uint64_t until = run < silence.size() ? silence[run].before : blocks;
            for (; block < until; ++block, ++one) {
                uint32_t bytes = 0, samples = 0;
                const uint8_t* read = readAll(source, one, 1, bytes, samples);
                expect(samples == 1 && bytes == blockAlign, "one block per sample", one);
                expect(std::memcmp(read, joined.data() + block * blockAlign, bytes) == 0,
                       "a block's bytes are the joined payloads'", one);
            }
            if (run == silence.size()) break;
            const uint64_t length = silence[run].samples;
            for (uint64_t k = 0; k < length; ++k) {
                if (k >= 4 && length - k > 4) k = length - 4;
                uint32_t bytes = 0, samples = 0;
                const uint8_t* read = readAll(source, one + int64_t(k), 1, bytes, samples);
                expect(samples == 1 && bytes == blockAlign, "one silent block per sample", one);
                expect(allBytesAre(read, bytes, silentByte), "a block of silence", one);
            }
            one += int64_t(length);
        }
        expect(one == count, "the blocks and the silence make the stream", one);
        // Many samples at a time, the way the editor reads: a fifth of a
        // second, 64 KiB worth, the whole remaining stream, and counts from
        // the input itself, each read starting where the last one ended.
        const uint32_t editorCounts[] = {
            std::max<uint32_t>(record.audioFormat.wfx.nSamplesPerSec / 5, 1),
            std::max<uint32_t>(64 * 1024 / std::max<uint32_t>(blockAlign, 1), 1), 0,
            1u + (input.size > 0 ? input.bytes[input.size / 2] : 0u), 7};
        int64_t sample = 0;
        for (size_t readNumber = 0; sample < count; ++readNumber) {
            const uint32_t asked = editorCounts[readNumber % std::size(editorCounts)];
            const uint32_t wanted = asked != 0 ? asked : static_cast<uint32_t>(count - sample);
            const Place place = placeOf(uint64_t(sample));
            uint32_t bytes = 0, samples = 0;
            const uint8_t* read = readAll(source, sample, wanted, bytes, samples);
            expect(samples >= 1, "a read inside the stream delivers at least one sample", sample);
            expect(samples <= wanted, "a read delivers no more than it was asked for", sample);
            expect(samples <= place.left, "a read stops where silence and sound meet", sample);
            expect(bytes == samples * blockAlign, "whole blocks", sample);
            expect(static_cast<uint64_t>(sample) + samples <= static_cast<uint64_t>(count),
                   "no read runs past the end of the stream", sample);
            if (place.silent)
                expect(allBytesAre(read, bytes, silentByte), "silence is silent", sample);
            else
                expect(std::memcmp(read, joined.data() + place.block * blockAlign, bytes) == 0,
                       "the bytes are the joined payloads', as one sample at a time", sample);
            sample += samples;
            // Of a long run of silence, the reads at its start and its end.
            if (place.silent && place.left - samples > 2)
                sample += int64_t(place.left - samples) - 2;
        }
        expect(sample == count, "the reads cover the stream once", sample);
        uint32_t bytes = 1, samples = 1;
        expect(source->readSamples(0, 0, nullptr, 0, &bytes, &samples) && bytes == 0 &&
                   samples == 0,
               "a count of 0 delivers nothing");
    }
    checkOutOfRangeReads(source, count);
}

// What holds for the record after any open.
void checkRecord(const FlvFileData& record, size_t fileSize, int messages) {
    expect(messages <= 1, "open reports at most one error", messages);
    if (messages == 1)
        expect(record.videoTags.empty() && record.audioTags.empty(),
               "a failed open indexes nothing");
    for (const TagEntry& entry : record.videoTags) {
        if (entry.size() == 0) continue;
        expect(entry.payloadOffset + entry.size() <= fileSize, "video payloads lie in the file");
    }
    uint64_t joined = 0;
    expect(record.audioTagStart.size() == record.audioTags.size(), "one start per audio tag");
    for (size_t i = 0; i < record.audioTags.size(); ++i) {
        const TagEntry& entry = record.audioTags[i];
        expect(entry.payloadOffset + entry.size() <= fileSize, "audio payloads lie in the file");
        expect(record.audioTagStart[i] == joined, "audio starts add up", static_cast<long long>(i));
        joined += entry.size();
    }
    expect(record.audioBytes == joined, "audioBytes is the sum of the audio payloads");
    uint64_t frameEnd = 0;
    for (const Mp3FrameEntry& frame : record.mp3Frames) {
        expect(frame.tagIndex < record.audioTags.size(), "an MP3 frame belongs to an audio tag");
        expect(frame.offsetInTag < record.audioTags[frame.tagIndex].size(),
               "an MP3 frame begins inside the tag it names");
        const uint64_t start = record.audioTagStart[frame.tagIndex] + frame.offsetInTag;
        expect(start >= frameEnd, "MP3 frames follow one another without overlapping");
        frameEnd = start + frame.frameLength;
        expect(frameEnd <= record.audioBytes, "an MP3 frame lies inside the joined payloads");
    }
}

// The index a plain walk over the input's bytes makes, written as simply as
// the format allows, without the file layer: what open indexes must be the
// same, whatever the read windows and buffers in between do.
struct ExpectedIndex {
    bool flv = false;
    CodecKind videoCodec = VideoNone;
    CodecKind audioCodec = AudioNone;
    std::vector<TagEntry> video;
    std::vector<TagEntry> audio;
};

struct InputBytes {
    const Input& input;
    uint32_t at(int64_t position) const {
        return position >= 0 && uint64_t(position) < input.size ? input.bytes[position] : 0;
    }
    uint32_t bigEndian(int64_t position, int count) const {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 8) | at(position + i);
        return value;
    }
};

// Where a search for the tags finds one again from `from` on: the first
// position, at most a longest tag (11 + 0xFFFFFF + 4 bytes) on, of a tag of
// type 8, 9 or 18 and stream id 0 whose data fits and whose previous-tag
// size is its size plus 11 (or the file ends right after its data), and
// where a whole header follows, one of the same kind; -1 when none.
int64_t findTagAgain(const InputBytes& b, int64_t from, int64_t fileSize) {
    const auto plausible = [&](int64_t p) {
        const uint32_t type = b.at(p);
        return (type == 8 || type == 9 || type == 18) && b.bigEndian(p + 8, 3) == 0 &&
               p + 11 + int64_t(b.bigEndian(p + 1, 3)) <= fileSize;
    };
    for (int64_t p = from; p <= from + 11 + 0xFFFFFF + 4 && p + 11 <= fileSize; ++p) {
        if (!plausible(p)) continue;
        const int64_t end = p + 11 + int64_t(b.bigEndian(p + 1, 3));
        if (end == fileSize) return p;
        if (fileSize - end < 4 || b.bigEndian(end, 4) != b.bigEndian(p + 1, 3) + 11) continue;
        if (fileSize - end - 4 < 11 || plausible(end + 4)) return p;
    }
    return -1;
}

// The tags the walk keeps: each tag's data claims where the next begins;
// where one claims more than the file holds, the walk goes back to the last
// tag that its previous-tag size confirms and searches from its end, and the
// tags it read since are not kept. Nothing found, it ends there.
std::vector<int64_t> tagChain(const InputBytes& b, int64_t firstTag, int64_t fileSize) {
    std::vector<int64_t> chain;
    size_t kept = 0;  // the tags up to the last confirmed one
    int64_t confirmedEnd = firstTag, searchedFrom = -1;
    int64_t position = firstTag;
    while (fileSize - position >= 12) {
        if (!chain.empty() &&
            chain.back() + int64_t(b.bigEndian(chain.back() + 1, 3)) + 15 == position &&
            b.bigEndian(position - 4, 4) == b.bigEndian(chain.back() + 1, 3) + 11) {
            kept = chain.size();
            confirmedEnd = position;
        }
        const int64_t dataSize = b.bigEndian(position + 1, 3);
        if (position + 11 + dataSize > fileSize) {
            if (confirmedEnd == searchedFrom) break;
            searchedFrom = confirmedEnd;
            const int64_t found = findTagAgain(b, confirmedEnd, fileSize);
            if (found < 0) break;
            chain.resize(kept);
            position = found;
            continue;
        }
        chain.push_back(position);
        position += dataSize + 15;
    }
    return chain;
}

ExpectedIndex walkBytes(const Input& input) {
    ExpectedIndex expected;
    const InputBytes b{input};
    if (input.size < 4 || b.bigEndian(0, 4) != 0x464C5601) return expected;
    expected.flv = true;
    const int64_t fileSize = int64_t(input.size);
    for (const int64_t position : tagChain(b, int64_t(b.bigEndian(5, 4)) + 4, fileSize)) {
        const uint32_t type = b.at(position);
        const uint32_t dataSize = b.bigEndian(position + 1, 3);
        const uint32_t timestamp = (b.at(position + 7) << 24) | b.bigEndian(position + 4, 3);
        const uint32_t flags = b.at(position + 11);
        if ((type == 8 || type == 9) && dataSize != 0) {
            if (type == 9) {
                if (expected.videoCodec == VideoNone) {
                    static constexpr CodecKind byId[16] = {VideoNone, VideoNone, VideoH263, VideoScreen,
                                                           VideoVp6,  VideoVp6Alpha, VideoScreen2};
                    expected.videoCodec = byId[flags & 0xF];
                }
                const uint32_t skip = expected.videoCodec == VideoVp6 ? 1
                                      : expected.videoCodec == VideoVp6Alpha ? 4 : 0;
                const uint32_t body = dataSize - 1;
                uint32_t sizeAndFlags = body > skip ? body - skip : 0;
                if ((flags >> 4) == 1) sizeAndFlags |= KeyFrameFlag;
                // A command frame is an empty frame, where it stands.
                if ((flags >> 4) == 5)
                    expected.video.push_back({uint64_t(position) + 12, 0, timestamp});
                else
                    expected.video.push_back(
                        {uint64_t(position) + 12 + skip, sizeAndFlags, timestamp});
            } else {
                if (expected.audioCodec == AudioNone) {
                    static constexpr CodecKind byFormat[16] = {
                        AudioPcm, AudioAdpcm, AudioMp3, AudioNone, AudioNellymoser16kMono,
                        AudioNellymoser8kMono, AudioNellymoser, AudioG711ALaw, AudioG711MuLaw,
                        AudioNone, AudioNone, AudioSpeex, AudioNone, AudioNone, AudioNone,
                        AudioNone};
                    expected.audioCodec = byFormat[flags >> 4];
                }
                expected.audio.push_back({uint64_t(position) + 12, dataSize - 1, timestamp});
            }
        }
    }
    return expected;
}

void checkIndex(const FlvFileData& record, const Input& input, int messages) {
    const ExpectedIndex expected = walkBytes(input);
    if (!expected.flv) {
        expect(messages == 1, "a file without the signature is reported", messages);
        expect(record.videoTags.empty() && record.audioTags.empty(), "and nothing is indexed");
        return;
    }
    // Only running out of memory fails a file with the signature, and the
    // fuzzer's limits are far above what open needs.
    expect(messages == 0, "a file with the signature opens without a message", messages);
    expect(record.videoCodec == expected.videoCodec, "the video codec", record.videoCodec);
    expect(record.audioCodec == expected.audioCodec, "the audio codec", record.audioCodec);
    expect(record.audioTags == expected.audio, "the audio index is the walk's");
    // The timing analysis may have put empty frames between the scanned ones.
    size_t scanned = 0;
    for (const TagEntry& entry : record.videoTags) {
        if (entry.payloadOffset == 0 && entry.sizeAndFlags == 0) continue;
        expect(scanned < expected.video.size() && entry == expected.video[scanned],
               "the video index is the walk's", static_cast<long long>(scanned));
        ++scanned;
    }
    expect(scanned == expected.video.size(), "every video tag of the walk is indexed",
           static_cast<long long>(scanned));
}

// doctor's walk keeps the plug-in's tags and finds its MP3 frames, lead-in
// and runs of silence, whole (cross_checks.h).
void checkAgainstDoctor(const FlvFileData& record, const Input& input) {
    for (auto check : {tagsAgainstDoctor, mp3AgainstDoctor, syncAgainstDoctor})
        for (const std::string& failure : check(record, input.bytes, input.size))
            broken(failure.c_str());
}

void checkReport(const FlvFileData& record) {
    const std::string text = buildReportText(record);
    expect(text.size() < 512, "the report fits its 512-byte buffer",
           static_cast<long long>(text.size()));
    expect(text.rfind("Video\r\n\r\nCodec: ", 0) == 0, "the report starts with the video block");
    expect(text.find("Max Synch Error: ") != std::string::npos, "the report ends with the error");
    expect(text.find("nan") == std::string::npos && text.find("inf") == std::string::npos,
           "the report shows numbers, not NaN or infinity");
}

}  // namespace
}  // namespace corvalin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace corvalin;
    writeInput(bytes, size);

    CountingErrorCallback callback;
    const DriverContext context{10, &callback};
    Xifd* driver = nullptr;
    expect(createDriver(&context, &driver) && driver, "the driver is created");
    Xifl* file = nullptr;
    expect(driver->createInputFile(0, &file) && file, "the input file is created");
    checkHead(file, {Xunk::id, Xifl::id});

    const std::wstring path(inputPath().begin(), inputPath().end());
    file->open(path.c_str(), nullptr);
    const FlvFileData& record = static_cast<FlvFile*>(file)->data();
    checkRecord(record, size, callback.messages);
    const Input input{bytes, size};
    checkIndex(record, input, callback.messages);
    checkAgainstDoctor(record, input);

    Xvds* video = nullptr;
    if (file->getVideoSource(0, &video)) {
        expect(video != nullptr, "a video source is handed out");
        exerciseVideo(video, record, input);
        exerciseDecoder(video, record, input, callback);
        expect(video->release() == 0, "the host's reference is the last");
    } else {
        expect(video == nullptr, "no video source leaves the out-argument null");
    }
    Xads* audio = nullptr;
    if (file->getAudioSource(0, &audio)) {
        expect(audio != nullptr, "an audio source is handed out");
        exerciseAudio(audio, record, input);
        expect(audio->release() == 0, "the host's reference is the last");
    } else {
        expect(audio == nullptr, "no audio source leaves the out-argument null");
    }
    expect(!file->getVideoSource(1, &video) && video == nullptr, "only stream 0 exists");
    expect(!file->getAudioSource(1, &audio) && audio == nullptr, "only stream 0 exists");

    checkReport(record);
    expect(callback.messages <= 1, "nothing after open reports an error");
    expect(file->release() == 0 && driver->release() == 0, "the objects go with their last release");
    return 0;
}
