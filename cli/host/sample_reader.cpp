/*
 * Walks a stream from its first sample towards its last, putting each step to the plug-in as a
 * size question and then, where the data is wanted, as a read. SampleReader makes the single calls
 * and logs answers that break the protocol; StreamReader chooses how many samples to ask for and
 * moves on by the number answered. The question has to come before its read, because its counts
 * size the buffer and are what the read is checked against.
 */
#include "sample_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "host/windows_formats.h"

namespace corvalin {

namespace {

// The most bytes one sample can hold: a video frame or an MP3 frame is the
// payload of one FLV tag at most (an MP3 frame gathered across tags is far
// shorter), a PCM sample is one block.
constexpr uint32_t LargestTagPayload = 0xFFFFFF;

}  // namespace

uint32_t SampleReader::largestSample() {
    if (largestSample_ != 0) return largestSample_;
    largestSample_ = LargestTagPayload;
    const void* format = stream_.getFormat();
    // The fields needed end before cbSize, so a 16-byte PCMWAVEFORMAT is enough, and only those
    // bytes are copied.
    if (format && stream_.getFormatSize() >= int32_t(offsetof(WAVEFORMATEX, cbSize))) {
        WAVEFORMATEX wave{};
        std::memcpy(&wave, format, offsetof(WAVEFORMATEX, cbSize));
        // A block size of 0 would make the limit 0 and turn every answer with bytes into a breach,
        // so the wide limit stays.
        if (wave.wFormatTag == format_constants::WaveFormatPcm && wave.nBlockAlign != 0)
            largestSample_ = wave.nBlockAlign;
    }
    return largestSample_;
}

bool SampleReader::ask(int64_t start, uint32_t count, SampleCounts& counts) {
    if (!stream_.readSamples(start, count, nullptr, 0, &counts.bytes, &counts.samples)) {
        fail(start, "readSamples with a null buffer answered false");
        return false;
    }
    if (counts.samples > count) {
        fail(start, "a read of " + std::to_string(count) + (count == 1 ? " sample" : " samples") +
                        " was answered with " + std::to_string(counts.samples) + " samples");
        counts = {};
        return false;
    }
    // Worked out in 64 bits, since 300 samples of 0xFFFFFF bytes come to 5033164500, more than 32
    // bits hold. With 4-byte PCM blocks, 1000 samples may take 4000 bytes at most.
    const uint64_t most = uint64_t(counts.samples) * largestSample();
    if (counts.bytes > most) {
        fail(start, "a size of " + std::to_string(counts.bytes) + " bytes for " +
                        std::to_string(counts.samples) +
                        (counts.samples == 1 ? " sample" : " samples") +
                        ", more than the stream can hold (" + std::to_string(most) + ")");
        counts = {};
        return false;
    }
    return true;
}

// asked.bytes has to be above 0, or the size one less wraps to the largest uint32_t;
// StreamReader::read returns before this call when there are no bytes.
void SampleReader::offerTooSmall(int64_t start, uint32_t count, const SampleCounts& asked,
                                 uint8_t* buffer) {
    // Preset to the largest values, so that counts the plug-in leaves unwritten show up as a
    // mismatch.
    SampleCounts refused{~0u, ~0u};
    if (stream_.readSamples(start, count, buffer, asked.bytes - 1, &refused.bytes,
                            &refused.samples))
        fail(start, "a buffer one byte too small was accepted");
    if (refused.bytes != asked.bytes || refused.samples != asked.samples)
        fail(start, "a buffer one byte too small was answered with " +
                        std::to_string(refused.bytes) + " bytes and " +
                        std::to_string(refused.samples) + " samples instead of " +
                        std::to_string(asked.bytes) + " and " + std::to_string(asked.samples));
}

bool SampleReader::read(int64_t start, uint32_t count, const SampleCounts& asked, uint8_t* buffer) {
    SampleCounts delivered;
    if (!stream_.readSamples(start, count, buffer, asked.bytes, &delivered.bytes,
                             &delivered.samples)) {
        fail(start, "a buffer of the size it asked for was refused");
        return false;
    }
    if (delivered.bytes != asked.bytes || delivered.samples != asked.samples) {
        fail(start, "the read delivered " + std::to_string(delivered.bytes) + " bytes and " +
                        std::to_string(delivered.samples) + " samples, the question said " +
                        std::to_string(asked.bytes) + " and " + std::to_string(asked.samples));
        return false;
    }
    return true;
}

void SampleReader::fail(int64_t start, const std::string& what) {
    if (log_) log_->fail(std::string(name_) + " sample " + std::to_string(start) + ": " + what);
}

StreamReader::StreamReader(Xsts& stream, const char* name, ProtocolLog& log, bool strict)
    : stream_(stream), reads_(stream, name, &log), strict_(strict) {
    StreamDescription description{};
    stream_.getStreamInfo(description);
    // A negative count is taken as 0, so that the walks end at once.
    sampleCount_ = std::max<int64_t>(description.sampleCount, 0);
}

// A fifth of a second is the rate over five; 64 KiB worth needs the block
// size, which only a PCM format states.
void StreamReader::learnEditorCounts() {
    if (!editorCounts_.empty()) return;
    StreamDescription description{};
    stream_.getStreamInfo(description);
    const uint32_t perSecond = description.rateDenominator == 0
                                   ? 0
                                   : description.rateNumerator / description.rateDenominator;
    WAVEFORMATEX format{};
    const void* stated = stream_.getFormat();
    if (stated && stream_.getFormatSize() >= int32_t(offsetof(WAVEFORMATEX, cbSize)))
        std::memcpy(&format, stated, offsetof(WAVEFORMATEX, cbSize));
    const uint32_t blockAlign =
        format.wFormatTag == format_constants::WaveFormatPcm ? format.nBlockAlign : 0;
    constexpr uint32_t EditorBufferBytes = 64 * 1024;
    // PCM at 44100 samples a second with 4-byte blocks gives 8820, 16384 and 0. The floor of 1
    // matters because 0 stands for the rest: a rate of 4 would give 4 / 5 = 0. Without a block
    // size the divisor becomes 1 and the second count 65536.
    editorCounts_ = {std::max<uint32_t>(perSecond / 5, 1),
                     std::max<uint32_t>(EditorBufferBytes / std::max<uint32_t>(blockAlign, 1), 1),
                     0};
}

// A question the plug-in answered false is named, and its counts are taken
// all the same: the walk ends where they say no samples.
bool StreamReader::read(int64_t start, uint32_t count, std::vector<uint8_t>& buffer,
                        SampleCounts& counts) {
    counts = {};
    reads_.ask(start, count, counts);
    if (buffer.size() < counts.bytes) buffer.resize(counts.bytes);
    // No bytes is no failure: there is nothing to read, and the walk goes on past such samples if
    // counts.samples is above 0.
    if (counts.bytes == 0) return true;
    if (strict_) reads_.offerTooSmall(start, count, counts, buffer.data());
    return reads_.read(start, count, counts, buffer.data());
}

// Needs start below sampleCount_ and, for many samples per read, learnEditorCounts called before,
// as the list must not be empty. With counts of 8820, 16384 and 0 and a stream of 50000 samples,
// the reads ask for 8820, then 16384, then the remaining 24796.
uint32_t StreamReader::countAt(int64_t start, bool manyPerRead, size_t readNumber) const {
    if (!manyPerRead) return 1;
    const int64_t rest =
        std::min<int64_t>(sampleCount_ - start, std::numeric_limits<uint32_t>::max());
    const uint32_t count = editorCounts_[readNumber % editorCounts_.size()];
    return count == 0 ? uint32_t(rest) : uint32_t(std::min<int64_t>(count, rest));
}

int64_t StreamReader::readAll(bool manyPerRead, const Sink& sink) {
    if (manyPerRead) learnEditorCounts();
    std::vector<uint8_t> buffer;
    int64_t start = 0;
    for (size_t readNumber = 0; start < sampleCount_; ++readNumber) {
        SampleCounts counts;
        if (!read(start, countAt(start, manyPerRead, readNumber), buffer, counts) ||
            counts.samples == 0)
            break;
        // sink also gets samples without bytes and has to go by counts.bytes, since the pointer
        // may then be null or lead to data of an earlier read.
        sink(start, buffer.data(), counts);
        start += counts.samples;
    }
    return std::min(start, sampleCount_);
}

int64_t StreamReader::measureAll(bool manyPerRead, uint64_t& totalBytes) {
    if (manyPerRead) learnEditorCounts();
    totalBytes = 0;
    int64_t start = 0;
    for (size_t readNumber = 0; start < sampleCount_; ++readNumber) {
        SampleCounts counts;
        // An answer beyond the limits was set to 0 by ask and so ends the walk below.
        reads_.ask(start, countAt(start, manyPerRead, readNumber), counts);
        if (counts.samples == 0) break;
        totalBytes += counts.bytes;
        start += counts.samples;
    }
    return std::min(start, sampleCount_);
}

}  // namespace corvalin
