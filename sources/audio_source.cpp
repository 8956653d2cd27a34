#include "audio_source.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "analysis/flv_format.h"
#include "base/byte_order.h"

namespace corvalin {

namespace {

// What the second stream description's streamFlags says for MP3 audio. For
// PCM the host's word is left as the host had it.
constexpr uint32_t Mp3StreamFlags = 1;

// A read of PCM silence delivers at most this many bytes, however many
// samples the host asks for: a run of silence can last minutes, and the host
// reads on with the next call.
constexpr uint32_t SilentReadBytes = 64 * 1024;
// An 8-bit PCM sample is unsigned, with its zero at the middle.
constexpr uint8_t SilentPcm8Bit = 0x80;
constexpr uint16_t Pcm8Bits = 8;

}  // namespace

FlvAudioSource::FlvAudioSource(FlvFileData* data) : StreamSource(data) {
    if (data->audioDecoded) decoded_ = std::make_unique<DecodedSound>(*data);
}

FlvAudioSource::~FlvAudioSource() = default;

void* CORVALIN_CALL FlvAudioSource::findInterface(uint32_t interfaceId) {
    if (interfaceId == Xads::id) return static_cast<Xads*>(this);
    if (interfaceId == Cdmg::id) return static_cast<Cdmg*>(this);
    if (interfaceId == Xst2::id) return static_cast<Xst2*>(this);
    return CountedObject::findInterface(interfaceId);
}

int32_t CORVALIN_CALL FlvAudioSource::getFormatSize() {
    return static_cast<int32_t>(sizeof(WAVEFORMATEX)) + data_->audioFormat.wfx.cbSize;
}

void CORVALIN_CALL FlvAudioSource::getStreamInfo(StreamDescription& out) {
    const WAVEFORMATEX& format = data_->audioFormat.wfx;
    const uint32_t blockAlign = format.nBlockAlign;
    if (data_->audioIsMp3) {
        // One sample is one frame. nBlockAlign is a whole number of frames'
        // worth of samples, so the rate is nSamplesPerSec over the samples of
        // one frame. When the 16-bit field has wrapped (a tag of more than
        // 64512 bytes) or every tag is empty, that ratio is given directly.
        const uint32_t frameSamples = data_->samplesPerMp3Frame;
        if (frameSamples != 0 && blockAlign != 0 && blockAlign % frameSamples == 0) {
            out.rateNumerator = (blockAlign / frameSamples) * format.nSamplesPerSec;
            out.rateDenominator = blockAlign;
        } else {
            out.rateNumerator = format.nSamplesPerSec;
            out.rateDenominator = frameSamples;
        }
        out.sampleCount = static_cast<int64_t>(data_->mp3Frames.size() + data_->silentSamples);
        return;
    }
    out.rateNumerator = format.nAvgBytesPerSec;
    out.rateDenominator = blockAlign;
    if (decoded_) {
        out.sampleCount = static_cast<int64_t>(data_->decodedSamples + data_->silentSamples);
        return;
    }
    out.sampleCount =
        blockAlign == 0
            ? 0
            : static_cast<int64_t>(data_->audioBytes / blockAlign + data_->silentSamples);
}

// Goes through the primary table, so that both descriptions always agree.
void CORVALIN_CALL FlvAudioSource::getStreamInfoV2(StreamDescriptionV2& out) {
    static_cast<Xsts*>(this)->getStreamInfo(out.info);
    if (data_->audioIsMp3) out.streamFlags = Mp3StreamFlags;
}

bool CORVALIN_CALL FlvAudioSource::readSamples(int64_t start, uint32_t count, void* buffer,
                                               uint32_t bufferSize, uint32_t* bytesRead,
                                               uint32_t* samplesRead) {
    if (!data_->silence.empty() && start >= 0) {
        const Place place = placeOf(static_cast<uint64_t>(start));
        if (place.silent)
            return deliverSilence(place, count, buffer, bufferSize, bytesRead, samplesRead);
        // The file's sound up to the next silence, found as if there were none.
        start = static_cast<int64_t>(place.sample);
        if (place.left < count) count = static_cast<uint32_t>(place.left);
    }
    if (decoded_) return deliverDecoded(start, count, buffer, bufferSize, bytesRead, samplesRead);
    const Span span = data_->audioIsMp3 ? locateMp3(start) : locatePcm(start, count);
    setSampleCounts(bytesRead, samplesRead, span.bytes, span.samples);
    if (span.gatherFrom != NotGathered) return deliverGathered(span, buffer, bufferSize);
    return deliverSample(data_->file, span.position, span.bytes, buffer, bufferSize);
}

// Decoded samples from the file's sample start on, up to the end of the tag
// that holds it. The counts come from the layout, so a size question decodes
// nothing. Running out of memory while decoding serves silence instead.
bool FlvAudioSource::deliverDecoded(int64_t start, uint32_t count, void* buffer,
                                    uint32_t bufferSize, uint32_t* bytesRead,
                                    uint32_t* samplesRead) {
    const uint32_t blockAlign = data_->audioFormat.wfx.nBlockAlign;
    const uint32_t samples =
        start < 0 ? 0 : decoded_->samplesAt(static_cast<uint64_t>(start), count);
    const uint32_t bytes = samples * blockAlign;
    setSampleCounts(bytesRead, samplesRead, bytes, samples);
    if (!buffer || bytes == 0) return true;
    if (bufferSize < bytes) return false;
    try {
        decoded_->read(static_cast<uint64_t>(start), samples, static_cast<uint8_t*>(buffer));
    } catch (...) {
        std::memset(buffer, 0, bytes);
    }
    return true;
}

uint64_t CORVALIN_CALL FlvAudioSource::damagedCount() {
    return decoded_ ? decoded_->damagedCount() : 0;
}

// The served sample counts the silence in front of the file's sample.
int64_t CORVALIN_CALL FlvAudioSource::firstDamagedSample() {
    uint64_t sample = 0;
    uint32_t tag = 0;
    if (!decoded_ || !decoded_->firstDamaged(sample, tag)) return -1;
    uint64_t served = sample;
    for (const SilenceRun& run : data_->silence)
        if (run.before <= sample) served += run.samples;
    return static_cast<int64_t>(served);
}

int64_t CORVALIN_CALL FlvAudioSource::firstDamagedOffset() {
    uint64_t sample = 0;
    uint32_t tag = 0;
    if (!decoded_ || !decoded_->firstDamaged(sample, tag)) return -1;
    return static_cast<int64_t>(data_->audioTags[tag].payloadOffset - flv::TagHeadRead);
}

// The served stream is the file's sound with the runs of silence in front of
// the samples they stand before: a served sample is in a run, or it is a
// sample of the file's sound, counted without the silence.
FlvAudioSource::Place FlvAudioSource::placeOf(uint64_t served) const {
    const std::vector<SilenceRun>& runs = data_->silence;
    constexpr uint64_t unbounded = std::numeric_limits<uint64_t>::max();
    const auto next = std::upper_bound(
        runs.begin(), runs.end(), served,
        [](uint64_t sample, const SilenceRun& run) { return sample < run.firstSample; });
    if (next == runs.begin()) return {false, served, runs.front().before - served};
    const SilenceRun& run = *(next - 1);
    const uint64_t into = served - run.firstSample;
    if (into < run.samples) return {true, run.before, run.samples - into, into == 0};
    const uint64_t sample = run.before + (into - run.samples);
    return {false, sample, next == runs.end() ? unbounded : next->before - sample};
}

// Silence is made, never read: a silent MP3 frame is one frame per call, the
// stream's own header without CRC and padding and zero bytes after it, but
// for the end of the last ones in a run (below); PCM silence is whole blocks
// of zero samples, up to what the run has left.
bool FlvAudioSource::deliverSilence(const Place& place, uint32_t count, void* buffer,
                                    uint32_t bufferSize, uint32_t* bytesRead,
                                    uint32_t* samplesRead) {
    const uint64_t left = place.left;
    const WAVEFORMATEX& format = data_->audioFormat.wfx;
    uint32_t bytes = 0;
    uint32_t samples = 0;
    if (data_->audioIsMp3) {
        bytes = data_->silentMp3FrameLength;
        samples = 1;
    } else if (count != 0) {
        const uint32_t blockAlign = format.nBlockAlign;
        const uint64_t most = std::max<uint32_t>(SilentReadBytes / blockAlign, 1);
        samples = static_cast<uint32_t>(std::min<uint64_t>({left, count, most}));
        bytes = samples * blockAlign;
    }
    setSampleCounts(bytesRead, samplesRead, bytes, samples);
    if (!buffer || bytes == 0) return true;
    if (bufferSize < bytes) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    if (data_->audioIsMp3) {
        // The stream's four header bytes, big-endian, in front of the zeros.
        std::memset(out, 0, bytes);
        writeBig32(out, data_->silentMp3Header);
        carryReservoir(place, out);
    } else {
        std::memset(out, format.wBitsPerSample == Pcm8Bits ? SilentPcm8Bit : 0, bytes);
    }
    return true;
}

namespace {

// Layer III frames keep their main data in a reservoir: a frame may begin
// its data up to main_data_begin bytes back, in the ends of the frames
// before it, not counting their headers and side information. These are the
// header fields that measure it.
constexpr uint32_t HeaderBytes = 4;
constexpr uint32_t CrcBytes = 2;
constexpr uint32_t LargestFrameBytes = 1441;
constexpr uint32_t LargestReservoirBytes = 511;  // 9 bits in MPEG-1, 8 in MPEG-2 and 2.5
constexpr uint32_t Mpeg1Version = 3;
constexpr uint32_t MonoChannelMode = 3;

bool isMpeg1(uint32_t header) { return ((header >> 19) & 3) == Mpeg1Version; }
bool isMono(uint32_t header) { return ((header >> 6) & 3) == MonoChannelMode; }
uint32_t crcBytes(uint32_t header) { return (header & 0x10000) ? 0 : CrcBytes; }
uint32_t sideInfoBytes(uint32_t header) {
    if (isMpeg1(header)) return isMono(header) ? 17 : 32;
    return isMono(header) ? 9 : 17;
}
// Where a frame's main data area begins: after its header, CRC and side
// information.
uint32_t mainDataStart(uint32_t header) {
    return HeaderBytes + crcBytes(header) + sideInfoBytes(header);
}

}  // namespace

// Reads frame index of the file's MP3 stream whole into out, which holds the
// longest frame. False when the record has no such frame.
bool FlvAudioSource::readFileFrame(uint64_t index, uint8_t* out, uint32_t& length) {
    const Span span = locateMp3(static_cast<int64_t>(index));
    if (span.bytes < HeaderBytes || span.bytes > LargestFrameBytes) return false;
    length = span.bytes;
    if (span.gatherFrom != NotGathered) return deliverGathered(span, out, span.bytes);
    return deliverSample(data_->file, span.position, span.bytes, out, span.bytes);
}

// The first frame after a pause may reach back for main data in the frames
// before it, which the file holds just before that frame's data; in front
// of it now stand silent frames. Their own data stay empty (no bits in any
// granule), so they still decode as silence, and the ends of their main
// data areas carry the bytes the frame reaches back for: the last silent
// frame the last of them, the one before it the bytes before those, as far
// as the frame reaches. A decoder keeps only what a frame may still reach
// back for, from where the last frame's data began, so a silent frame whose
// area holds less than is still to come begins its empty data that far back
// in the frame before it (its main_data_begin), which keeps those bytes. A
// run at the very start of the sound needs none of this.
void FlvAudioSource::carryReservoir(const Place& place, uint8_t* silentFrame) {
    const uint64_t next = place.sample;
    if (next == 0 || next >= data_->mp3Frames.size()) return;
    const uint32_t silentHeader = data_->silentMp3Header;
    const uint32_t silentLength = data_->silentMp3FrameLength;
    if (silentLength <= mainDataStart(silentHeader)) return;
    const uint32_t area = silentLength - mainDataStart(silentHeader);
    // This frame holds the bytes that lie between fromEnd and fromEnd + area
    // before the next frame's data.
    const uint64_t fromEnd = (place.left - 1) * area;
    if (fromEnd >= LargestReservoirBytes) return;

    uint8_t frame[LargestFrameBytes];
    uint32_t length = 0;
    if (!readFileFrame(next, frame, length)) return;
    const uint32_t header = readBig32(frame);
    const uint32_t sideInfo = HeaderBytes + crcBytes(header);
    if (length < sideInfo + 2) return;
    const uint32_t reach = isMpeg1(header)
                               ? (uint32_t(frame[sideInfo]) << 1) | (frame[sideInfo + 1] >> 7)
                               : frame[sideInfo];
    if (fromEnd >= reach) return;

    // The bytes the frame reaches back for, gathered from the ends of the
    // file's frames before it, last first.
    uint8_t reservoir[LargestReservoirBytes];
    uint32_t gathered = 0;
    for (uint64_t k = next; k-- > 0 && gathered < reach;) {
        if (!readFileFrame(k, frame, length)) break;
        const uint32_t start = mainDataStart(readBig32(frame));
        for (uint32_t at = length; at > start && gathered < reach; --at)
            reservoir[LargestReservoirBytes - 1 - gathered++] = frame[at - 1];
    }
    // reservoir's last byte is the one just before the next frame's data;
    // this silent frame's area ends with the byte fromEnd bytes before it.
    const uint8_t* before = reservoir + LargestReservoirBytes;
    const uint32_t upTo = std::min<uint32_t>(gathered, uint32_t(fromEnd) + area);
    for (uint32_t d = uint32_t(fromEnd) + 1; d <= upTo; ++d)
        silentFrame[silentLength - (d - uint32_t(fromEnd))] = before[-int32_t(d)];
    const uint64_t beyond = fromEnd + area;
    if (place.firstOfRun || gathered <= beyond) return;
    uint8_t* side = silentFrame + HeaderBytes;  // no CRC in a silent frame
    if (isMpeg1(silentHeader)) {
        const uint32_t keep = std::min<uint32_t>(uint32_t(gathered - beyond), 511);
        side[0] = uint8_t(keep >> 1);
        side[1] = uint8_t((keep & 1) << 7);
    } else {
        side[0] = uint8_t(std::min<uint32_t>(uint32_t(gathered - beyond), 255));
    }
}

// One whole frame per call, whatever count asks for. A frame that runs on
// past the end of its tag, where a writer cut the MP3 stream by size, is
// gathered from the tags that follow. A start that is not a frame of the
// stream gets the end-of-stream answer: no bytes, no samples.
FlvAudioSource::Span FlvAudioSource::locateMp3(int64_t start) const {
    const std::vector<Mp3FrameEntry>& frames = data_->mp3Frames;
    if (start < 0 || static_cast<uint64_t>(start) >= frames.size()) return {};
    const Mp3FrameEntry& frame = frames[static_cast<size_t>(start)];
    if (frame.tagIndex >= data_->audioTags.size()) return {};
    const TagEntry& tag = data_->audioTags[frame.tagIndex];
    const uint64_t position = tag.payloadOffset + frame.offsetInTag;
    if (frame.offsetInTag < tag.size() && frame.frameLength > tag.size() - frame.offsetInTag)
        return {position, frame.frameLength, 1, frame.tagIndex};
    return {position, frame.frameLength, 1};
}

// The PCM stream is the audio payloads joined in file order, and sample k is
// its bytes [k x nBlockAlign, (k + 1) x nBlockAlign). A read returns the whole
// blocks of the one tag that holds the wanted byte, up to count; it never
// crosses into the next tag. When less than a block of that tag is left, the
// read is the one block that begins there, gathered from this tag and the
// ones after it: writers that cut PCM by time leave tags that are not whole
// blocks long, some only a byte or two, and the host takes a read of no
// samples for the end of the stream. Only the incomplete block at the very
// end of the stream is never delivered. Positions before the start or at or
// beyond the end of the stream get the end-of-stream answer.
FlvAudioSource::Span FlvAudioSource::locatePcm(int64_t start, uint32_t count) const {
    const std::vector<TagEntry>& tags = data_->audioTags;
    const std::vector<uint64_t>& tagStart = data_->audioTagStart;
    const uint32_t blockAlign = data_->audioFormat.wfx.nBlockAlign;
    const uint64_t total = data_->audioBytes;
    const size_t tagCount = std::min(tags.size(), tagStart.size());
    if (start < 0 || blockAlign == 0 || tagCount == 0 || count == 0) return {};
    // A byte position beyond what a signed 64-bit offset holds is past the end.
    constexpr uint64_t largestPosition = std::numeric_limits<int64_t>::max();
    if (static_cast<uint64_t>(start) > largestPosition / blockAlign) return {};
    const uint64_t wanted = static_cast<uint64_t>(start) * blockAlign;
    if (wanted >= total || total - wanted < blockAlign) return {};

    // Start at the tag the position would fall in if all tags were the same
    // size, then walk in the one direction that leads to it; with tags of
    // similar size that touches only a few entries.
    const double fraction = static_cast<double>(wanted) / static_cast<double>(total);
    size_t i = static_cast<size_t>(fraction * static_cast<double>(tagCount));
    if (i >= tagCount) i = tagCount - 1;
    if (tagStart[i] > wanted) {
        while (i > 0 && tagStart[i] > wanted) --i;
    } else {
        while (i < tagCount && tagStart[i] + tags[i].size() <= wanted) ++i;
    }
    if (i >= tagCount) return {};
    const uint64_t tagBegin = tagStart[i];
    const uint32_t tagSize = tags[i].size();
    if (tagBegin > wanted || wanted - tagBegin >= tagSize) return {};

    const uint32_t offset = static_cast<uint32_t>(wanted - tagBegin);
    const uint64_t position = tags[i].payloadOffset + offset;
    uint32_t samples = (tagSize - offset) / blockAlign;
    if (samples == 0) return {position, blockAlign, 1, i};
    if (samples > count) samples = count;
    return {position, samples * blockAlign, samples};
}

// Reads the one sample of span (a PCM block or an MP3 frame) from the tags
// it runs across, in order. The tags after the first hold the rest of it,
// since the stream still has the whole sample from there; empty tags are
// passed over.
bool FlvAudioSource::deliverGathered(const Span& span, void* buffer, uint32_t bufferSize) {
    if (!buffer) return true;
    if (bufferSize < span.bytes) return false;
    const std::vector<TagEntry>& tags = data_->audioTags;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    uint64_t position = span.position;
    for (size_t i = span.gatherFrom; i < tags.size() && done < span.bytes; ++i) {
        const uint64_t tagEnd = tags[i].payloadOffset + tags[i].size();
        if (i != span.gatherFrom) position = tags[i].payloadOffset;
        const uint32_t part =
            static_cast<uint32_t>(std::min<uint64_t>(span.bytes - done, tagEnd - position));
        deliverSample(data_->file, position, part, out + done, part);
        done += part;
    }
    // Only a record whose totals disagree with its tags ends the walk early.
    if (done < span.bytes) std::memset(out + done, 0, span.bytes - done);
    return true;
}

}  // namespace corvalin
