// open when allocations fail, and how much memory it holds on hostile
// timestamps. This program replaces operator new (support/allocation_watch.cpp).

#include <gtest/gtest.h>

#include <cstring>

#include "analysis/tag_scan.h"
#include "support/allocation_watch.h"
#include "support/flv_writer.h"
#include "support/open_status.h"

namespace corvalin {
namespace {

using test::audioFlags;
using test::Bytes;
using test::concat;
using test::FlvWriter;
using test::mp3Frame;
using test::MpegVersion;
using test::TempFile;
using test::videoFlags;

// A file that makes open allocate in every way it can: index growth, an MP3
// body larger than the first read buffer, the split frames, a gap that the
// timing analysis fills, and the audio offset table.
Bytes everyAllocation() {
    FlvWriter w;
    w.header();
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    Bytes big;
    for (int i = 0; i < 12; ++i) big = concat({big, frame});
    const uint32_t times[] = {0, 40, 80, 160, 200, 240, 280, 320, 360};
    for (uint32_t t : times) {
        w.videoTag(t, videoFlags(t == 0 ? 1 : 2, 2), test::h263Picture(352, 288));
        w.audioTag(t, audioFlags(2, 3, true, true), t == 80 ? big : concat({frame, frame}));
    }
    return w.bytes();
}

// Every analysis field that open fills, in a form that compares.
struct Outcome {
    std::vector<TagEntry> videoTags;
    std::vector<TagEntry> audioTags;
    std::vector<Mp3FrameEntry> mp3Frames;
    std::vector<uint64_t> audioTagStart;
    CodecKind videoCodec;
    CodecKind audioCodec;
    Bytes formats;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcomeOf(const FlvFileData& data) {
    Outcome out{data.videoTags,
                data.audioTags,
                data.mp3Frames,
                data.audioTagStart,
                data.videoCodec,
                data.audioCodec,
                {}};
    const auto* video = reinterpret_cast<const uint8_t*>(&data.videoFormat);
    const auto* audio = reinterpret_cast<const uint8_t*>(&data.audioFormat);
    out.formats.assign(video, video + sizeof data.videoFormat);
    out.formats.insert(out.formats.end(), audio, audio + sizeof data.audioFormat);
    return out;
}

// Fails each allocation that open makes, one per run. A failure that the
// file layer absorbs (its read windows fall back when they cannot be had)
// must leave the analysis exactly as without it; any other must end open
// with the message, no index left to offer a stream from, and a record that
// is destroyed as usual.
TEST(OutOfMemory, EveryFailingAllocationIsCaughtAndReported) {
    TempFile file(everyAllocation());
    const std::wstring path = file.widePath();

    uint64_t allocations = 0;
    Outcome good;
    {
        FlvFileData data;
        test::AllocationWatch::start();
        open(data, path.c_str());
        allocations = test::AllocationWatch::allocations();
        test::AllocationWatch::stop();
        ASSERT_EQ(data.videoTags.size(), 10u);  // one empty frame inserted
        good = outcomeOf(data);
    }
    ASSERT_GT(allocations, 5u);

    size_t reported = 0;
    for (uint64_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " +
                     std::to_string(allocations));
        FlvFileData data;
        test::AllocationWatch::start();
        test::AllocationWatch::failAt(failing);
        const OpenStatus status = open(data, path.c_str());  // must not throw
        test::AllocationWatch::stop();
        if (status == OpenStatus::Opened) {
            EXPECT_EQ(outcomeOf(data), good);
            continue;
        }
        ++reported;
        EXPECT_EQ(status, OpenStatus::OutOfMemory);
        FlvFileData untouched;
        EXPECT_EQ(outcomeOf(data), outcomeOf(untouched));
    }
    // Growing the index, the read buffer and the frame list all throw.
    EXPECT_GT(reported, allocations / 2);
}

// The most bytes open holds at once on file.
size_t peakBytesOfOpen(FlvFileData& data, const TempFile& file) {
    test::AllocationWatch::start();
    open(data, file.widePath().c_str());
    const size_t peak = test::AllocationWatch::peakBytes();
    test::AllocationWatch::stop();
    return peak;
}

TEST(OutOfMemory, HugeTimestampJumpOpensInLittleMemory) {
    // A jump of 0x7FFFFF00 ms at 25 fps would ask for 53 million empty
    // frames, 860 MB of index.
    FlvWriter w;
    w.header();
    for (uint32_t t : {0u, 40u, 80u, 80u + 0x7FFFFF00u, 120u + 0x7FFFFF00u})
        w.videoTag(t, videoFlags(1, 2), test::h263Picture(176, 144));
    TempFile file(w.bytes());

    FlvFileData data;
    const size_t peak = peakBytesOfOpen(data, file);
    EXPECT_EQ(data.videoTags.size(), 5u);
    EXPECT_EQ(data.frameRate, data.actualFrameRate);
    EXPECT_LT(peak, size_t(4) << 20) << "bytes held at once";
}

TEST(OutOfMemory, BackwardTimestampsOpenInLittleMemory) {
    // Every other step goes back 40 ms: each counts as nearly 2^32 ms.
    FlvWriter w;
    w.header();
    for (uint32_t i = 0; i < 200; ++i)
        w.videoTag(1000 + (i % 2 ? 0 : 40) + i * 10, videoFlags(1, 2), Bytes(8, 0));
    TempFile file(w.bytes());

    FlvFileData data;
    const size_t peak = peakBytesOfOpen(data, file);
    EXPECT_EQ(data.videoTags.size(), 200u);
    EXPECT_LT(peak, size_t(4) << 20) << "bytes held at once";
}

}  // namespace
}  // namespace corvalin
