// The host's reads of a source, as the tests of the sources make them: one
// read into a buffer of a given size, and the size question with the buffer
// one byte too small that the host's protocol pairs with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/interfaces.h"
#include "support/flv_writer.h"

namespace corvalin::test {

struct Read {
    bool result;
    uint32_t bytes, samples;
    Bytes delivered;
};

// A read of count samples at start into a buffer of bufferSize bytes; the
// counts start as 0xDEAD, so that a count left unset shows.
inline Read read(Xsts* stream, int64_t start, uint32_t count, uint32_t bufferSize = 1 << 17) {
    Read r{false, 0xDEAD, 0xDEAD, Bytes(bufferSize, 0xEE)};
    r.result =
        stream->readSamples(start, count, r.delivered.data(), bufferSize, &r.bytes, &r.samples);
    r.delivered.resize(r.result && r.bytes <= bufferSize ? r.bytes : 0);
    return r;
}

// The question with a null buffer answers bytes and samples; a buffer one
// byte too small is refused with the same counts and left as it was.
inline void expectSizeAndRefusal(Xsts* stream, int64_t start, uint32_t count, uint32_t bytes,
                                 uint32_t samples) {
    SCOPED_TRACE("the size of sample " + std::to_string(start));
    uint32_t gotBytes = 0, gotSamples = 0;
    EXPECT_TRUE(stream->readSamples(start, count, nullptr, 0, &gotBytes, &gotSamples));
    EXPECT_EQ(gotBytes, bytes);
    EXPECT_EQ(gotSamples, samples);
    ASSERT_GT(bytes, 0u);
    Bytes small(bytes - 1, 0xEE);
    gotBytes = gotSamples = 0;
    EXPECT_FALSE(
        stream->readSamples(start, count, small.data(), bytes - 1, &gotBytes, &gotSamples));
    EXPECT_EQ(gotBytes, bytes);
    EXPECT_EQ(gotSamples, samples);
    EXPECT_EQ(small, Bytes(bytes - 1, 0xEE));
}

// A count of 0 reads nothing, and says so.
inline void expectCountOfZeroReadsNothing(Xsts* stream, int64_t start) {
    SCOPED_TRACE("a count of 0 at sample " + std::to_string(start));
    Bytes buffer(4, 0xEE);
    uint32_t bytes = 0xDEAD, samples = 0xDEAD;
    EXPECT_TRUE(stream->readSamples(start, 0, buffer.data(), 4, &bytes, &samples));
    EXPECT_EQ(samples, 0u);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

}  // namespace corvalin::test
