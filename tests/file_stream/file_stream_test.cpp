// FileStream against the bytes of real files: positions inside and outside
// its read windows, reads across a window's edge and past the end of the
// file, files that change size while open, offsets beyond 4 GiB, and what
// the stream asks of the operating system for the access patterns of the
// scan and of the sources.
#include "analysis/file_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "support/flv_writer.h"

namespace corvalin {
namespace {

using test::Bytes;
using test::TempFile;

constexpr size_t Window = FileStream::WindowCapacity;

Bytes patternBytes(size_t count, uint32_t seed = 7) {
    Bytes bytes(count);
    std::mt19937 generator(seed);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes slice(const Bytes& bytes, uint64_t from, size_t count) {
    if (from >= bytes.size()) return {};
    const size_t end = static_cast<size_t>(std::min<uint64_t>(bytes.size(), from + count));
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                 bytes.begin() + static_cast<ptrdiff_t>(end));
}

Bytes readAt(FileStream& stream, int64_t position, size_t count) {
    EXPECT_TRUE(stream.seek(position));
    Bytes out(count);
    out.resize(stream.read(out.data(), count));
    return out;
}

void openOrFail(FileStream& stream, const TempFile& file) {
    ASSERT_TRUE(stream.open(file.widePath().c_str()));
}

TEST(FileStreamOpen, MissingFileIsRefusedAndEveryCallAnswersEmpty) {
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "corvalin-no-such-file.flv";
    FileStream stream;
    EXPECT_FALSE(stream.open(missing.wstring().c_str()));
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream.seek(0));
    EXPECT_FALSE(stream.seekToEnd());
    EXPECT_EQ(stream.tell(), -1);
    uint8_t byte = 0x55;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(byte, 0x55);
    size_t arrived = 1;
    EXPECT_EQ(stream.view(1, &arrived), nullptr);
    EXPECT_EQ(arrived, 0u);
}

TEST(FileStreamOpen, OpensByAWidePathWithCharactersBeyondAscii) {
    const std::string utf8 =
        (std::filesystem::temp_directory_path() / "").string() +
        "corvalin-\xd1\x82\xd0\xb5\xd1\x81\xd1\x82-\xc3\xbc-\xf0\x9f\x8e\xac.flv";
    const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
    const Bytes content = patternBytes(100);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    FileStream stream;
    EXPECT_TRUE(stream.open(fromUtf8(utf8).c_str()));
    EXPECT_EQ(readAt(stream, 0, 200), content);
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    std::filesystem::remove(path);
}

// A Linux name is bytes: one that is not UTF-8 reaches the stream through
// the wide path unchanged, and every byte string comes back from wide text
// as it went in.
TEST(FileStreamOpen, OpensANameThatIsNotUtf8) {
    const std::string name = (std::filesystem::temp_directory_path() / "").string() +
                             "corvalin-caf\xe9-\xff\xfe-\xed\xb3\xa9.flv";
    const Bytes content = patternBytes(100);
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    FileStream stream;
    EXPECT_TRUE(stream.open(fromUtf8(name).c_str()));
    EXPECT_EQ(readAt(stream, 0, 200), content);
    stream.close();
    std::filesystem::remove(name);
}

TEST(WideText, EveryByteStringComesBackAsItWentIn) {
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring wide;
    } const cases[] = {
        {"UTF-8", "Vid\xc3\xa9o \xe6\x97\xa5 \xf0\x9f\x8e\xac", L"Vid\u00e9o \u65e5 \U0001f3ac"},
        {"Latin-1", "caf\xe9", L"caf\xdce9"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         L"a\xdc80"
         L"b"},
        {"a character cut short", "\xe6\x97", L"\xdce6\xdc97"},
        {"an overlong form", "\xc0\xaf", L"\xdcc0\xdcaf"},
        {"an encoded surrogate", "\xed\xb3\xa9", L"\xdced\xdcb3\xdca9"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80"},
        {"bytes no UTF-8 uses", "\xff\xfe", L"\xdcff\xdcfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fromUtf8(c.bytes), c.wide);
        EXPECT_EQ(toUtf8(c.wide), c.bytes);
    }
    // A surrogate that stands for no byte is no text; it cannot come from a
    // name and becomes the replacement character.
    EXPECT_EQ(toUtf8(L"\xd800\xdc7f"), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(FileStreamOpen, ReopeningStartsOverOnTheNewFile) {
    TempFile first(patternBytes(5000, 1));
    TempFile second(patternBytes(3000, 2));
    FileStream stream;
    openOrFail(stream, first);
    readAt(stream, 4000, 10);
    openOrFail(stream, second);
    EXPECT_EQ(stream.tell(), 0);
    Bytes out(3000);
    EXPECT_EQ(stream.read(out.data(), out.size()), 3000u);
    EXPECT_EQ(out, patternBytes(3000, 2));
    EXPECT_EQ(readAt(stream, 2990, 100), slice(patternBytes(3000, 2), 2990, 100));
}

TEST(FileStreamPosition, SeekTellAndEndOfFile) {
    const Bytes content = patternBytes(10000);
    TempFile file(content);
    FileStream stream;
    openOrFail(stream, file);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_TRUE(stream.seekToEnd());
    EXPECT_EQ(stream.tell(), 10000);
    EXPECT_TRUE(stream.seek(123));
    EXPECT_EQ(stream.tell(), 123);
    // A negative offset is refused and the position stays.
    EXPECT_FALSE(stream.seek(-1));
    EXPECT_EQ(stream.tell(), 123);
    // Beyond the end is a position like any other; reads there deliver nothing.
    EXPECT_TRUE(stream.seek(20000));
    EXPECT_EQ(stream.tell(), 20000);
    uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.tell(), 20000);
}

// Each case positions the stream and reads; the bytes and the position after
// must be those of the file, whichever window serves them.
TEST(FileStreamRead, DeliversTheFileBytesAroundWindowEdgesAndTheEnd) {
    const size_t size = 3 * Window + 1234;
    const Bytes content = patternBytes(size);
    TempFile file(content);
    struct Case {
        const char* what;
        int64_t warmAt;  // a read of 12 bytes here first fills a window; -1 for none
        int64_t position;
        size_t count;
    };
    const Case cases[] = {
        {"inside the window of an earlier read", 0, 5000, 12},
        {"ending exactly at the window's end", 0, int64_t(Window) - 12, 12},
        {"across the window's edge", 0, int64_t(Window) - 6, 12},
        {"starting exactly at the window's end", 0, int64_t(Window), 12},
        {"just before the window's start", 5000, 4990, 12},
        {"across the start of the window", 5000, 4990, 40},
        {"larger than a window", 0, 100, 2 * Window + 17},
        {"larger than a window, starting inside it", 0, 200000, Window + 999},
        {"the last bytes of the file", -1, int64_t(size) - 12, 12},
        {"running past the end", -1, int64_t(size) - 4, 12},
        {"a large read running past the end", -1, int64_t(size) - Window, 2 * Window},
        {"at the end", int64_t(size) - 20, int64_t(size), 12},
        {"beyond the end", -1, int64_t(size) + 4096, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileStream stream;
        openOrFail(stream, file);
        if (c.warmAt >= 0) readAt(stream, c.warmAt, 12);
        const Bytes expected = slice(content, uint64_t(c.position), c.count);
        EXPECT_EQ(readAt(stream, c.position, c.count), expected);
        EXPECT_EQ(stream.tell(), c.position + int64_t(expected.size()));
    }
}

// A long run of seeks and reads of every kind, checked against the file's
// bytes: the stream's two windows, their fills of changing size and the
// direct reads must never hand out a wrong or a missing byte.
TEST(FileStreamRead, AgreesWithTheFileOverManyMixedSeeksReadsAndViews) {
    const size_t size = 5 * Window + 777;
    const Bytes content = patternBytes(size, 99);
    TempFile file(content);
    FileStream stream;
    openOrFail(stream, file);
    std::mt19937 random(2024);
    auto pick = [&](uint64_t below) { return uint64_t(random() % below); };
    int64_t position = 0;
    for (int step = 0; step < 20000; ++step) {
        switch (pick(6)) {
            case 0:
                position = int64_t(pick(size + 100));
                break;  // anywhere
            case 1:
                position += int64_t(pick(2000));
                break;  // a short skip on
            case 2:
                position += int64_t(pick(3 * Window));
                break;  // a long skip on
            case 3:
                position = std::max<int64_t>(0, position - int64_t(pick(3000)));
                break;  // back
            default:
                break;  // read on
        }
        if (position > int64_t(size) + 100) position = int64_t(pick(size));
        ASSERT_TRUE(stream.seek(position));
        const uint64_t kind = pick(10);
        const size_t count = kind < 4   ? size_t(1 + pick(16))
                             : kind < 7 ? size_t(1 + pick(5000))
                             : kind < 9 ? size_t(1 + pick(Window))
                                        : size_t(1 + pick(3 * Window));
        const Bytes expected = slice(content, uint64_t(position), count);
        if (pick(3) == 0 && count <= Window) {
            size_t arrived = 0;
            const uint8_t* bytes = stream.view(count, &arrived);
            ASSERT_NE(bytes, nullptr) << "step " << step;
            ASSERT_EQ(Bytes(bytes, bytes + arrived), expected) << "step " << step;
        } else {
            Bytes out(count);
            out.resize(stream.read(out.data(), count));
            ASSERT_EQ(out, expected) << "step " << step << " at " << position << " for " << count;
        }
        position += int64_t(expected.size());
        ASSERT_EQ(stream.tell(), position) << "step " << step;
    }
}

TEST(FileStreamView, PointsAtTheBytesOrRefusesWhatNoWindowHolds) {
    const Bytes content = patternBytes(Window + 5000);
    TempFile file(content);
    FileStream stream;
    openOrFail(stream, file);
    size_t arrived = 0;
    ASSERT_TRUE(stream.seek(Window - 10));
    const uint8_t* bytes = stream.view(100, &arrived);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + arrived), slice(content, Window - 10, 100));
    EXPECT_EQ(stream.tell(), int64_t(Window + 90));

    // More than a window holds: refused, the position stays, read instead.
    EXPECT_EQ(stream.view(Window + 1, &arrived), nullptr);
    EXPECT_EQ(arrived, 0u);
    EXPECT_EQ(stream.tell(), int64_t(Window + 90));

    // At the end of the file a view is short, like a read.
    ASSERT_TRUE(stream.seek(int64_t(content.size()) - 3));
    bytes = stream.view(12, &arrived);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + arrived), slice(content, content.size() - 3, 12));
    bytes = stream.view(12, &arrived);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(arrived, 0u);
}

// What the stream asks of the operating system is what makes it fast: one
// fetch per window's worth of a dense file, nothing for the bodies that a
// scan passes over, one direct fetch for a large read.
TEST(FileStreamFetches, ADenseScanFetchesEachByteOnceInWindowSizedReads) {
    const size_t size = 8 * Window;
    TempFile file(patternBytes(size));
    FileStream stream;
    openOrFail(stream, file);
    uint8_t header[12];
    for (int64_t position = 13; position + 12 <= int64_t(size); position += 700) {
        stream.seek(position);
        ASSERT_EQ(stream.read(header, sizeof header), sizeof header);
    }
    EXPECT_LE(stream.fetchedBytes(), size);
    EXPECT_LE(stream.fetchCount(), size / Window + 2);
}

TEST(FileStreamFetches, BodiesLargerThanAWindowAreNeverFetched) {
    // Frames of four windows each; the scan reads each tag header and the
    // first 16 body bytes and passes over the rest.
    const size_t frame = 4 * Window;
    const size_t frames = 10;
    TempFile file(patternBytes(frames * frame));
    FileStream stream;
    openOrFail(stream, file);
    uint8_t bytes[16];
    for (size_t i = 0; i < frames; ++i) {
        stream.seek(int64_t(i * frame));
        ASSERT_EQ(stream.read(bytes, 12), 12u);
        ASSERT_EQ(stream.read(bytes, 16), 16u);
    }
    // The first two fills are whole windows; after that a few kilobytes each.
    EXPECT_LE(stream.fetchedBytes(), 2 * Window + frames * 2 * FileStream::SmallestFill);
    EXPECT_LE(stream.fetchCount(), frames);
}

TEST(FileStreamFetches, ALargeReadGoesStraightIntoTheCallersBuffer) {
    const Bytes content = patternBytes(4 * Window);
    TempFile file(content);
    FileStream stream;
    openOrFail(stream, file);
    Bytes out(3 * Window);
    ASSERT_TRUE(stream.seek(1000));
    ASSERT_EQ(stream.read(out.data(), out.size()), out.size());
    EXPECT_EQ(out, slice(content, 1000, out.size()));
    EXPECT_EQ(stream.fetchCount(), 1u);
    EXPECT_EQ(stream.fetchedBytes(), out.size());
}

TEST(FileStreamFetches, TwoStreamsReadSideBySideEachKeepAWindow) {
    // Video frames from the first three quarters and audio frames from the
    // last, read in turn, as a host reading both streams of a file whose two
    // streams lie far apart.
    const size_t size = 16 * Window;
    const Bytes content = patternBytes(size);
    TempFile file(content);
    FileStream stream;
    openOrFail(stream, file);
    int64_t video = 0;
    int64_t audio = int64_t(size / 4 * 3);
    while (audio + 500 <= int64_t(size)) {
        ASSERT_EQ(readAt(stream, video, 1500), slice(content, uint64_t(video), 1500));
        ASSERT_EQ(readAt(stream, audio, 500), slice(content, uint64_t(audio), 500));
        video += 1500;
        audio += 500;
    }
    EXPECT_LE(stream.fetchedBytes(), size + 2 * Window);
    EXPECT_LE(stream.fetchCount(), size / Window + 4);
}

// Samples of two streams that lie close together in the file, read in turn
// in presentation order: now and then the next sample lies a little before
// the one just read, or one stream trails the other by a few tags. One
// window serves both, and the file is fetched about once.
TEST(FileStreamFetches, TwoStreamsCloseTogetherShareAWindow) {
    const size_t size = 16 * Window;
    const Bytes content = patternBytes(size);
    TempFile file(content);
    struct Case {
        const char* what;
        int64_t lag;  // how far the second stream trails the first
    };
    const Case cases[] = {
        {"each pair of samples read in the opposite order", 1500},
        {"one stream trailing by a few tags", 20000},
        {"one stream trailing by most of the headroom", int64_t(FileStream::WindowHeadroom) - 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileStream stream;
        openOrFail(stream, file);
        for (int64_t first = c.lag; first + 1500 <= int64_t(size); first += 1900) {
            ASSERT_EQ(readAt(stream, first, 1500), slice(content, uint64_t(first), 1500));
            const int64_t second = first - c.lag + 1500;
            ASSERT_EQ(readAt(stream, second, 400), slice(content, uint64_t(second), 400));
        }
        EXPECT_LE(stream.fetchedBytes(), size + size / 3);
    }
}

TEST(FileStreamChangingFile, AFileThatShrinksAfterOpenEndsWhereItNowEnds) {
    const Bytes content = patternBytes(1 << 20);
    TempFile file(content);
    FileStream stream;
    openOrFail(stream, file);
    EXPECT_EQ(readAt(stream, 0, 12), slice(content, 0, 12));
    std::filesystem::resize_file(file.path(), 600000);
    ASSERT_TRUE(stream.seekToEnd());
    EXPECT_EQ(stream.tell(), 600000);
    // Bytes that are gone now deliver nothing, whatever the size at open.
    EXPECT_TRUE(readAt(stream, 800000, 12).empty());
    EXPECT_TRUE(readAt(stream, 700000, 2 * Window).empty());
    // A read across the new end delivers what is left.
    EXPECT_EQ(readAt(stream, 599990, 100), slice(content, 599990, 10));
    std::filesystem::resize_file(file.path(), 0);
    EXPECT_TRUE(readAt(stream, 400000, 12).empty());
}

TEST(FileStreamChangingFile, AFileThatGrowsAfterOpenIsReadOnToItsNewEnd) {
    const Bytes content = patternBytes(8000);
    TempFile file(slice(content, 0, 1000));
    FileStream stream;
    openOrFail(stream, file);
    EXPECT_EQ(readAt(stream, 900, 200), slice(content, 900, 100));
    {
        std::ofstream out(file.path(), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(content.data() + 1000), 7000);
    }
    ASSERT_TRUE(stream.seekToEnd());
    EXPECT_EQ(stream.tell(), 8000);
    // The window that ended at the old end does not hide the new bytes.
    EXPECT_EQ(readAt(stream, 900, 200), slice(content, 900, 200));
    EXPECT_EQ(readAt(stream, 1000, 5000), slice(content, 1000, 5000));
}

TEST(FileStreamLargeOffsets, PositionsAndReadsBeyondFourGigabytes) {
    TempFile file;
    const int64_t fourGiB = int64_t(1) << 32;
    const int64_t size = 5 * (int64_t(1) << 30) + 16;
    const Bytes marker = patternBytes(64, 5);
    {
        std::ofstream out(file.path(), std::ios::binary);
        out.seekp(std::streamoff(fourGiB - 32));
        out.write(reinterpret_cast<const char*>(marker.data()), std::streamsize(marker.size()));
        out.seekp(std::streamoff(size - 16));
        out.write(reinterpret_cast<const char*>(marker.data()), 16);
        if (!out) GTEST_SKIP() << "no room for a sparse file of 5 GiB here";
    }
    FileStream stream;
    openOrFail(stream, file);
    ASSERT_TRUE(stream.seekToEnd());
    EXPECT_EQ(stream.tell(), size);
    // Across the 4 GiB line, and the very end of the file.
    EXPECT_EQ(readAt(stream, fourGiB - 32, 64), marker);
    EXPECT_EQ(stream.tell(), fourGiB + 32);
    EXPECT_EQ(readAt(stream, size - 16, 100), slice(marker, 0, 16));
    EXPECT_EQ(stream.tell(), size);
    EXPECT_EQ(readAt(stream, fourGiB - 8, 8), slice(marker, 24, 8));
}

}  // namespace
}  // namespace corvalin
