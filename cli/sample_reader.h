// Reading a stream the way the editor does: ask with a null buffer how much
// room the next read needs, then read into a buffer of exactly that size.
// Video and MP3 come one sample per read; PCM many samples per read, in the
// counts the editor asks for, and a read of no samples ends the stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/plugin_host.h"
#include "host/interfaces.h"

namespace corvalin {

struct SampleCounts {
    uint32_t bytes = 0;
    uint32_t samples = 0;
};

class StreamReader {
public:
    // name ("video", "audio") is used in the protocol messages. A strict
    // reader also offers every read a buffer one byte too small first, which
    // must be refused with the same counts.
    StreamReader(Xsts& stream, std::string name, ProtocolLog& log, bool strict = false);

    int64_t sampleCount() const { return sampleCount_; }

    // The null-buffer question for the read at start.
    SampleCounts query(int64_t start, uint32_t count);

    // Reads the samples at start into buffer, which holds at least the bytes
    // delivered. False when the plug-in broke the read protocol.
    bool read(int64_t start, uint32_t count, std::vector<uint8_t>& buffer, SampleCounts& counts);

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
    void learnEditorCounts();
    uint32_t countAt(int64_t start, bool manyPerRead, size_t readNumber) const;
    std::string where(int64_t start) const;

    Xsts& stream_;
    std::string name_;
    ProtocolLog& log_;
    bool strict_;
    int64_t sampleCount_ = 0;
    // The editor's counts for many samples per read; 0 asks for the rest.
    std::vector<uint32_t> editorCounts_;
};

}  // namespace corvalin
