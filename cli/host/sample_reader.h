// Reading a stream the way the editor does: ask with a null buffer how much
// room the next read needs, then read into a buffer of that size, and check
// each answer against the protocol. Video and MP3 come one sample per read;
// PCM many samples per read, in the counts the editor asks for, and a read
// of no samples ends the stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/host/plugin_host.h"
#include "host/interfaces.h"

namespace corvalin {

struct SampleCounts {
    uint32_t bytes = 0;
    uint32_t samples = 0;
};

// The reads of one stream, one at a time, into buffers the caller owns. Each
// breach of the protocol goes to the log, named after the stream and the
// sample ("video sample 3: ..."); without a log it is not named.
class SampleReader {
public:
    // name ("video", "audio") lives as long as the reader.
    SampleReader(Xsts& stream, const char* name, ProtocolLog* log)
        : stream_(stream), name_(name), log_(log) {}

    // The size question for count samples at start: counts is what the
    // plug-in answered, the bytes and samples the read will give, also when
    // it answered false, which is a breach. More samples than count, or more
    // bytes than that many samples of the stream can hold, is a breach too,
    // and then counts is 0: no buffer is made for such an answer, and the
    // walk ends there.
    bool ask(int64_t start, uint32_t count, SampleCounts& counts);

    // Offers buffer as one byte too small for what ask answered: the
    // plug-in must refuse it, with the same counts.
    void offerTooSmall(int64_t start, uint32_t count, const SampleCounts& asked, uint8_t* buffer);

    // The read ask answered for, into buffer, which holds asked.bytes. False
    // when the plug-in refused it or delivered other counts than it said.
    bool read(int64_t start, uint32_t count, const SampleCounts& asked, uint8_t* buffer);

private:
    void fail(int64_t start, const std::string& what);
    uint32_t largestSample();

    Xsts& stream_;
    const char* name_;
    ProtocolLog* log_;
    uint32_t largestSample_ = 0;  // learnt from the format at the first question
};

// A whole stream read, or measured, the way the editor walks it.
class StreamReader {
public:
    // name ("video", "audio") is used in the protocol messages. A strict
    // reader also offers every read a buffer one byte too small first.
    StreamReader(Xsts& stream, const char* name, ProtocolLog& log, bool strict = false);

    int64_t sampleCount() const { return sampleCount_; }

    using Sink =
        std::function<void(int64_t start, const uint8_t* bytes, const SampleCounts& counts)>;

    // Every sample from the first to sampleCount, in order, each read handed
    // to sink. Without manyPerRead every read asks for one sample. With it the
    // reads ask in turn for a fifth of a second, 64 KiB worth and the whole
    // remaining stream, as the editor's playback, its save and its waveform
    // display do, and take what the plug-in gives. Returns the sample the
    // walk ended at: the sample count, or earlier where the plug-in
    // delivered nothing.
    int64_t readAll(bool manyPerRead, const Sink& sink);

    // The same walk with null buffers only: what readAll would deliver.
    int64_t measureAll(bool manyPerRead, uint64_t& totalBytes);

private:
    // The size question and the read into buffer, which grows to fit.
    bool read(int64_t start, uint32_t count, std::vector<uint8_t>& buffer, SampleCounts& counts);
    void learnEditorCounts();
    uint32_t countAt(int64_t start, bool manyPerRead, size_t readNumber) const;

    Xsts& stream_;
    SampleReader reads_;
    bool strict_;
    int64_t sampleCount_ = 0;
    // The editor's counts for many samples per read; 0 asks for the rest.
    std::vector<uint32_t> editorCounts_;
};

}  // namespace corvalin
