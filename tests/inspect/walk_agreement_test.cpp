// doctor's walk and the plug-in's are written apart, so that one checks the
// other, and must find the same tags in a damaged file: the same tags found
// again after a damaged header, the same tags kept where nothing confirmed
// follows, also where thousands of tags wait for a previous-tag size that
// never confirms them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/tag_scan.h"
#include "inspect/byte_source.h"
#include "inspect/flv_walk.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

// Pictures and PCM sound in turn; each payload reads as tag headers that
// claim far past the end wherever a walk lands inside it. With zeroTrailers,
// every previous-tag size is 0, as some writers leave them.
struct Recording {
    Bytes bytes;
    std::vector<uint64_t> pictures;
};

Recording recording(int pairs, bool zeroTrailers, size_t pictureBytes = 40) {
    FlvWriter w;
    w.header();
    Recording r;
    for (int i = 0; i < pairs; ++i) {
        const uint32_t t = uint32_t(i) * 40;
        Bytes picture = h263Picture(176, 144, 16);
        picture.resize(pictureBytes, 0xEE);
        const Bytes video = concat({{videoFlags(i == 0 ? 1 : 2, 2)}, picture});
        const Bytes sound = concat({{audioFlags(0, 1, false, false)}, Bytes(10, 0xEE)});
        for (const auto& [type, data] : {std::pair{TagTypeVideo, video}, {TagTypeAudio, sound}}) {
            const uint64_t at = w.tag(type, t, data, !zeroTrailers);
            if (type == TagTypeVideo) r.pictures.push_back(at);
            if (zeroTrailers) w.be32(0);
        }
    }
    r.bytes = w.bytes();
    return r;
}

struct Walks {
    FlvFileData data;
    inspect::FileWalk walk;
};

void walkBoth(const Bytes& bytes, Walks& both) {
    TempFile file(bytes);
    ASSERT_EQ(open(both.data, file.widePath().c_str()), OpenStatus::Opened);
    inspect::MemorySource source(bytes.data(), bytes.size());
    both.walk = inspect::walkFlv(source);
}

// The tags of the plug-in's index are doctor's, in order: the pictures by
// their place and time (H.263 has no skip bytes), the sound by count and bytes.
void expectSameTags(const Walks& both) {
    std::vector<std::pair<uint64_t, uint32_t>> plugin, doctor;
    for (const TagEntry& entry : both.data.videoTags)
        if (entry.payloadOffset != 0 || entry.sizeAndFlags != 0)
            plugin.emplace_back(entry.payloadOffset - 12, entry.timestamp);
    for (const inspect::VideoTagFacts& tag : both.walk.videoIndex)
        doctor.emplace_back(tag.offset, tag.timestamp);
    EXPECT_EQ(plugin, doctor);
    EXPECT_EQ(both.data.audioTags.size(), both.walk.audio.tags);
    EXPECT_EQ(both.data.audioBytes, both.walk.audio.payloadBytes);
}

void flipSizeHighByte(Bytes& bytes, uint64_t tag) {
    damageTagHeader(bytes, tag, HeaderDamage::SizeHighByteFlipped);
}

TEST(WalkAgreement, DamagedHeadersInAFileWhoseTrailersAreRight) {
    for (const HeaderDamage damage :
         {HeaderDamage::SizeLowBytePlus16, HeaderDamage::SizeLowByteMinus16,
          HeaderDamage::ZeroBytesOverHead, HeaderDamage::SizeHighByteFlipped,
          HeaderDamage::TypeTopBitSet}) {
        for (size_t picture : {size_t(0), size_t(5), size_t(11)}) {
            SCOPED_TRACE("damage " + std::to_string(int(damage)) + " at picture " +
                         std::to_string(picture));
            Recording r = recording(12, false);
            damageTagHeader(r.bytes, r.pictures[picture], damage);
            Walks both;
            walkBoth(r.bytes, both);
            expectSameTags(both);
            // 16 bytes on, the last picture leaves less than a header of the
            // file after it: the walk reaches the end, and keeps it.
            if (picture == 11 && damage == HeaderDamage::SizeLowBytePlus16) continue;
            EXPECT_EQ(both.walk.videoIndex.size(), 11u);
            EXPECT_EQ(both.walk.prevTagSizes.count, 0u) << "no previous-tag size of garbage";
        }
    }
}

// No previous-tag size confirms a tag: whatever the walk read stays, and the
// walk ends at the damage, however many tags wait before it.
TEST(WalkAgreement, ZeroTrailersKeepWhatTheWalkRead) {
    for (const int damaged : {100, 4500}) {
        SCOPED_TRACE(damaged);
        Recording r = recording(5000, true);
        flipSizeHighByte(r.bytes, r.pictures[size_t(damaged)]);
        Walks both;
        walkBoth(r.bytes, both);
        expectSameTags(both);
        EXPECT_EQ(both.walk.videoIndex.size(), size_t(damaged));
        EXPECT_TRUE(both.walk.tagsFoundAgain.empty());
        EXPECT_TRUE(both.walk.truncated);
        EXPECT_EQ(both.walk.truncatedOffset, r.pictures[size_t(damaged)]);
        // Every previous-tag size of the tags read is counted as wrong.
        EXPECT_EQ(both.walk.prevTagSizes.count, uint64_t(2 * damaged));
    }
}

// A tag that its own previous-tag size confirms, with a plausible header
// after it, inside the payload of an early picture of a file whose trailers
// are all 0: where the walk stops at a damaged header thousands of tags on,
// both walks go back to the start and find the tags again there.
TEST(WalkAgreement, ALookAlikeFarBehindTheDamage) {
    Recording r = recording(5000, true, 80);
    FlvWriter lookAlike;
    lookAlike.tag(TagTypeVideo, 7, concat({{videoFlags(2, 2)}, Bytes(9, 0x22)}));
    lookAlike.raw({TagTypeVideo, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0});
    const uint64_t at = r.pictures[2] + 40;
    std::copy(lookAlike.bytes().begin(), lookAlike.bytes().end(),
              r.bytes.begin() + std::ptrdiff_t(at));
    flipSizeHighByte(r.bytes, r.pictures[4500]);
    Walks both;
    walkBoth(r.bytes, both);
    expectSameTags(both);
    ASSERT_EQ(both.walk.tagsFoundAgain.size(), 1u);
    EXPECT_EQ(both.walk.tagsFoundAgain[0].damagedAt, 13u);
    EXPECT_EQ(both.walk.tagsFoundAgain[0].foundAt, at);
}

}  // namespace
}  // namespace corvalin::test
