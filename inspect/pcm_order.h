// doctor's reading of 16-bit PCM as the plug-in serves it: the payloads of
// the PCM tags joined into one stream of sample blocks, each sample read
// little-endian and big-endian, with the step from the sample before it in
// its channel summed for each order. A stream whose order one part of it
// makes plain is not read to its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inspect/byte_source.h"
#include "inspect/flv_walk.h"

namespace corvalin::inspect {

class PcmOrderWalk {
public:
    PcmOrderWalk(ReadWindow& window, PcmOrderFacts& facts) : window_(window), facts_(facts) {}

    // One tag's payload of size bytes at payloadOffset, of 1 or 2 channels.
    // False when the file could not be read.
    bool addTag(uint64_t payloadOffset, uint32_t size, unsigned channels);

private:
    static constexpr unsigned MostChannels = 2;
    bool enough() const;
    void blocks(const uint8_t* bytes, size_t count);

    ReadWindow& window_;
    PcmOrderFacts& facts_;
    unsigned channels_ = 1;
    // The start of a block whose rest is in the next tag.
    uint8_t partial_[2 * MostChannels] = {};
    size_t partialBytes_ = 0;
    bool started_ = false;  // the samples before are in little_ and big_
    int little_[MostChannels] = {}, big_[MostChannels] = {};
};

}  // namespace corvalin::inspect
