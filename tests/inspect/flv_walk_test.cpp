// doctor's walk over a whole file held in memory: what it finds in a file
// of every kind of tag it reads into (metadata, key frames' picture headers,
// MP3 frames, 16-bit PCM), and, for every byte of such a file, a read that
// fails from that byte on: the walk either says the file could not be read
// and doctor reports it, or it never needed that byte and finds what the
// whole file gives.
#include "inspect/flv_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "failing_source.h"
#include "inspect/diagnosis.h"
#include "inspect/finding_ids.h"
#include "support/flv_writer.h"

namespace corvalin::inspect {
namespace {

using test::Bytes;
using test::concat;

// onMetaData with one number, duration: the name, an ECMA array of one
// entry, the end marker.
Bytes onMetaData() {
    const std::string name = "onMetaData", key = "duration";
    Bytes out{0x02, 0, uint8_t(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    out = concat({out, Bytes{0x08, 0, 0, 0, 1, 0, uint8_t(key.size())}});
    out.insert(out.end(), key.begin(), key.end());
    return concat({out, Bytes{0x00, 0x40, 0, 0, 0, 0, 0, 0, 0}, Bytes{0, 0, 9}});  // 2.0
}

// Ten H.263 key frames at 25 fps beside MP3 frames cut across tags by size
// (mp3 true), or 16-bit PCM.
Bytes sampleFile(bool mp3) {
    test::FlvWriter w;
    w.header();
    w.tag(test::TagTypeScript, 0, onMetaData());
    const Bytes frame = test::mp3Frame(test::MpegVersion::Mpeg1, 128, 44100);
    const std::vector<Bytes> sound =
        mp3 ? test::cutEvery(concat({frame, frame, frame, frame, frame}), 200)
            : test::cutEvery(test::pcm16Sine(4000, 1, false, 440, 11025), 800);
    const uint8_t flags =
        mp3 ? test::audioFlags(2, 3, true, true) : test::audioFlags(0, 1, true, false);
    for (uint32_t i = 0; i < std::max<size_t>(10, sound.size()); ++i) {
        if (i < 10) w.videoTag(i * 40, test::videoFlags(1, 2), test::h263Picture(176, 144, 40));
        if (i < sound.size()) w.audioTag(i * 40, flags, sound[i]);
    }
    return w.bytes();
}

// The facts a failed read could change, as text, to compare two walks.
std::string factsOf(const FileWalk& walk) {
    std::string text;
    for (const uint64_t n :
         {walk.tags, walk.endOfTags, walk.video.tags, walk.audio.tags, walk.audio.payloadBytes,
          uint64_t(walk.truncated), walk.trailingBytes, uint64_t(walk.metadata.has_value()),
          walk.mp3.frames, walk.mp3.lostBytes, walk.pcm.steps, walk.pcm.littleEndianSum,
          uint64_t(walk.pictures.first.has_value()), uint64_t(walk.soundTags.size())})
        text += std::to_string(n) + " ";
    return text;
}

TEST(FlvWalk, FindsWhatEachKindOfTagHolds) {
    for (const bool mp3 : {true, false}) {
        SCOPED_TRACE(mp3 ? "MP3" : "PCM");
        const Bytes file = sampleFile(mp3);
        MemorySource source(file.data(), file.size());
        const FileWalk walk = walkFlv(source);
        EXPECT_TRUE(walk.readable);
        EXPECT_TRUE(walk.signature);
        EXPECT_EQ(walk.tags, mp3 ? 1u + 10 + 11 : 1u + 10 + 10);
        EXPECT_EQ(walk.endOfTags + 4, file.size());
        EXPECT_EQ(walk.video.tags, 10u);
        ASSERT_TRUE(walk.pictures.first.has_value());
        EXPECT_EQ(walk.pictures.first->width, 176);
        ASSERT_TRUE(walk.metadata.has_value());
        EXPECT_TRUE(walk.metadata->complete);
        EXPECT_EQ(walk.trailingBytes, 0u);
        if (mp3) {
            EXPECT_EQ(walk.mp3.frames, 5u);
            EXPECT_EQ(walk.mp3.lostBytes, 0u);
            EXPECT_EQ(walk.mp3.acrossTags.count, 5u);
        } else {
            EXPECT_EQ(walk.pcm.steps, 3999u);
            EXPECT_LT(walk.pcm.littleEndianSum * 10, walk.pcm.bigEndianSum);
        }
    }
}

TEST(FlvWalk, AReadThatFailsAnywhereIsReportedOrChangesNothing) {
    for (const bool mp3 : {true, false}) {
        SCOPED_TRACE(mp3 ? "MP3" : "PCM");
        const Bytes file = sampleFile(mp3);
        MemorySource whole(file.data(), file.size());
        const std::string wholeFacts = factsOf(walkFlv(whole));
        uint64_t failed = 0;
        for (uint64_t failFrom = 0; failFrom < file.size(); ++failFrom) {
            test::FailingSource source(file, failFrom);
            const FileWalk walk = walkFlv(source);
            if (walk.readable) {
                EXPECT_EQ(factsOf(walk), wholeFacts) << "a read failing from " << failFrom;
                continue;
            }
            ++failed;
            const Diagnosis diagnosis = diagnose(walk, EditorView{});
            EXPECT_TRUE(std::any_of(
                diagnosis.findings.begin(), diagnosis.findings.end(),
                [](const Finding& f) { return f.id == ids::ReadError && f.level == Level::Error; }))
                << "a read failing from " << failFrom;
        }
        // Every tag header, trailer, flags byte and picture header is read,
        // and so are the MP3 and PCM payloads: most bytes are needed.
        EXPECT_GT(failed, file.size() / 2);
    }
}

}  // namespace
}  // namespace corvalin::inspect
