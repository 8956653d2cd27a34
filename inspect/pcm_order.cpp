/*
 * Sums how far neighbouring samples lie apart when the same bytes are read little-endian and
 * big-endian, for Diagnoser::pcm to compare the means. addTag takes a payload through the window
 * piece by piece and hands whole sample blocks to blocks, which adds to the shared facts. A block
 * cut by the end of a piece or a tag waits in partial_, and the last samples are kept between
 * calls, so tags must come in stream order.
 */
#include "inspect/pcm_order.h"

#include <algorithm>
#include <cstdlib>

#include "base/byte_order.h"

namespace corvalin::inspect {

namespace {

// Neighbours enough to tell the order by, some 12 s of stereo at 44.1 kHz,
// once the sound is more than digital silence: a 1 GB stream is not read
// through for it.
constexpr uint64_t StepsEnough = uint64_t(1) << 20;

}  // namespace

bool PcmOrderWalk::enough() const {
    // Silence adds steps but nothing to the sums, so a mean step below 1 keeps the walk reading
    // however many steps it has.
    return facts_.steps >= StepsEnough && facts_.littleEndianSum >= facts_.steps;
}

bool PcmOrderWalk::addTag(uint64_t payloadOffset, uint32_t size, unsigned channels) {
    if (enough()) return true;
    channels_ = channels == 2 ? 2 : 1;
    const size_t block = 2 * channels_;
    uint64_t at = payloadOffset;
    const uint64_t end = payloadOffset + size;
    while (at < end) {
        const size_t piece =
            end - at < ReadWindow::Capacity ? size_t(end - at) : ReadWindow::Capacity;
        const uint8_t* bytes = window_.bytesAt(at, piece);
        if (!bytes) return false;
        size_t used = 0;
        if (partialBytes_) {
            used = std::min(block - partialBytes_, piece);
            std::copy(bytes, bytes + used, partial_ + partialBytes_);
            partialBytes_ += used;
            if (partialBytes_ == block) {
                blocks(partial_, block);
                partialBytes_ = 0;
            }
        }
        // With stereo blocks of 4 bytes, 3 bytes waiting and a piece of 10, one byte completes the
        // waiting block, 8 go on as whole blocks and 1 is kept. A piece too short to complete the
        // block leaves nothing here.
        const size_t whole = (piece - used) / block * block;
        blocks(bytes + used, whole);
        used += whole;
        std::copy(bytes + used, bytes + piece, partial_ + partialBytes_);
        partialBytes_ += piece - used;
        at += piece;
    }
    return true;
}

// count bytes of whole blocks.
void PcmOrderWalk::blocks(const uint8_t* bytes, size_t count) {
    const size_t block = 2 * channels_;
    if (count < block) return;
    // The first block has no sample before it, so it only sets the starting values and counts no
    // step.
    if (!started_) {
        for (unsigned c = 0; c < channels_; ++c) {
            little_[c] = int16_t(readLittle16(bytes + 2 * c));
            big_[c] = int16_t(readBig16(bytes + 2 * c));
        }
        started_ = true;
        bytes += block;
        count -= block;
    }
    const size_t frames = count / block;
    // Each step is at most 65535, so a 64-bit sum holds any file.
    uint64_t littleSum = 0, bigSum = 0;
    for (unsigned c = 0; c < channels_; ++c) {
        int little = little_[c], big = big_[c];
        const uint8_t* at = bytes + 2 * c;
        for (size_t i = 0; i < frames; ++i, at += block) {
            const int nextLittle = int16_t(readLittle16(at));
            const int nextBig = int16_t(readBig16(at));
            littleSum += unsigned(std::abs(nextLittle - little));
            bigSum += unsigned(std::abs(nextBig - big));
            little = nextLittle;
            big = nextBig;
        }
        little_[c] = little;
        big_[c] = big;
    }
    facts_.steps += frames * channels_;
    facts_.littleEndianSum += littleSum;
    facts_.bigEndianSum += bigSum;
}

}  // namespace corvalin::inspect
