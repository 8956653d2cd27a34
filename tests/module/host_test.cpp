// The module as the editor sees it: loaded by path, reached through its one
// export, and driven only through the interface tables, on files made with
// the FLV writer.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "generated/version.h"
#include "host/windows_formats.h"
#include "plugin_host.h"
#include "support/flv_writer.h"
#include "support/recording_callback.h"

namespace corvalin::test {
namespace {

// Bytes that differ from one place to the next, so that a read from the
// wrong place or of the wrong length shows.
Bytes distinct(size_t count, uint32_t seed) {
    Bytes out(count);
    // The i * 7 term alone repeats every 256 bytes, so i >> 8 moves each further block of 256 by
    // one. With seed 1, byte 0 is 31 and byte 256 is 31 + 1792 + 1, which wraps to 32. A read that
    // is off by exactly 256 therefore still shows.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
    return out;
}

// A codec header followed by distinct bytes up to length.
Bytes withHeader(const Bytes& header, size_t length, uint32_t seed) {
    // length is the whole size, header included. It must be at least header.size(), since the copy
    // below writes over the start of out and does not grow it.
    Bytes out = distinct(length, seed);
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

// Keeps the four header bytes of a real frame and its length, and fills the rest from seed. The
// length does not depend on seed, so the tests can find frame n inside a tag by multiplying.
Bytes mp3FrameNumbered(uint32_t seed) {
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    return withHeader(Bytes(frame.begin(), frame.begin() + 4), frame.size(), seed);
}

// What a test expects to read back. payloadOffset is the offset returned by the writer plus 12:
// the 11 bytes of an FLV tag header and the one byte of codec flags before the data.
struct WrittenTag {
    uint64_t payloadOffset;
    Bytes payload;
};

// H.263 at 352x288, 25 frames per second, key frame first; MP3 at 44100 Hz
// stereo, two frames per tag.
struct H263Mp3File {
    H263Mp3File() {
        FlvWriter w;
        w.header();
        for (uint32_t i = 0; i < 4; ++i) {
            // The bodies are 600, 700, 800 and 900 bytes long, so no two frames can be mistaken
            // for each other by size. They add up to 3000 bytes, and the bitrate expected of the
            // report further down rests on that sum.
            const Bytes body = withHeader(h263Picture(352, 288), 600 + 100 * i, i);
            // In an FLV flags byte frame type 1 is a key frame and 2 an inter frame; codec 2 is
            // H.263. Only the frame at 0 ms is a key frame.
            const uint8_t flags = videoFlags(i == 0 ? 1 : 2, 2);
            video.push_back({w.videoTag(40 * i, flags, body) + 12, body});
            // Tag i holds frames 2i and 2i + 1, so the eight frames are numbered 0 to 7 in stream
            // order and each has its own content.
            const Bytes frames = concat({mp3FrameNumbered(2 * i), mp3FrameNumbered(2 * i + 1)});
            mp3Tags.push_back(
                {w.audioTag(40 * i, audioFlags(2, 3, true, true), frames) + 12, frames});
        }
        file.write(w.bytes());
    }
    std::vector<WrittenTag> video;
    std::vector<WrittenTag> mp3Tags;
    TempFile file;
};

TEST_F(PluginHostTest, ThePluginListHoldsOneInputDriver) {
    const PluginInfo* const* list = pluginList();
    // The list ends with a null pointer. This one has to be an ASSERT, because list[0] is
    // dereferenced below.
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(pluginList(), list) << "the same list on every call";

    const PluginInfo& info = *list[0];
    EXPECT_EQ(info.size, sizeof(PluginInfo));
    EXPECT_STREQ(info.name, L"Tessaline");
    EXPECT_STREQ(info.author, L"Ardwyn");
    EXPECT_STREQ(info.description, L"Loads Flash Video files.");
    // The release's version, one byte each of major, minor and revision from
    // the top: 0x01000000 for 1.0.0.
    EXPECT_EQ(info.version, (uint32_t(CORVALIN_VERSION_MAJOR) << 24) |
                                (uint32_t(CORVALIN_VERSION_MINOR) << 16) |
                                (uint32_t(CORVALIN_VERSION_PATCH) << 8));
    EXPECT_EQ(info.type, plugin_constants::PluginTypeInputDriver);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.apiVersionRequired, 10u);
    EXPECT_EQ(info.apiVersionUsed, 10u);
    EXPECT_EQ(info.typeApiVersionRequired, 2u);
    EXPECT_EQ(info.typeApiVersionUsed, 2u);

    EXPECT_EQ(definition->size, sizeof(InputDriverDefinition));
    EXPECT_EQ(definition->flags, 3u) << "video and audio";
    EXPECT_EQ(definition->priority, 0);
    // An ASSERT, because the memcmp below reads eight bytes from the driver's signature whatever
    // its stated length.
    ASSERT_EQ(definition->signatureLength, 8u);
    const uint8_t signature[] = {0x46, 0xFF, 0x4C, 0xFF, 0x56, 0xFF, 0x01, 0xFF};
    EXPECT_EQ(std::memcmp(definition->signature, signature, 8), 0);
    EXPECT_STREQ(definition->detectionPattern, L"*.flv");
    EXPECT_STREQ(definition->fileFilter, L"Flash Video (*.flv)|*.flv");
    EXPECT_STREQ(definition->driverName, L"Tessaline");
}

TEST_F(PluginHostTest, TheDriverIsCountedAndMakesIndependentFiles) {
    // addRef returns the count after the change, so 2 means that it stood at one. The release that
    // follows puts it back and leaves the fixture's own reference intact.
    EXPECT_EQ(driver->addRef(), 2) << "handed over with one reference";
    EXPECT_EQ(driver->release(), 1);
    EXPECT_EQ(driver->findInterface(Xifd::id), driver.table);
    EXPECT_EQ(driver->findInterface(Xunk::id), driver.table);
    // The driver answers for its own interface and the base one only. A file's interface has to
    // come from createInputFile.
    EXPECT_EQ(driver->findInterface(Xifl::id), nullptr);

    const uint8_t header[] = {'F', 'L', 'V', 1};
    // The answer is -1 for a good header and for no data alike, so this call gives no verdict on
    // the bytes it is handed.
    EXPECT_EQ(driver->detectSignature(header, 4, nullptr, 0, 4), -1);
    EXPECT_EQ(driver->detectSignature(nullptr, 0, nullptr, 0, 0), -1);

    Ref<Xifl> first, second;
    ASSERT_TRUE(driver->createInputFile(0, &first.table));
    // The first argument makes no difference to success: 0 and all bits set both yield a file.
    ASSERT_TRUE(driver->createInputFile(0xFFFFFFFF, &second.table));
    EXPECT_NE(first.table, second.table);
    EXPECT_EQ(first->addRef(), 2);
    EXPECT_EQ(first->release(), 1);
    EXPECT_EQ(first->findInterface(Xifl::id), first.table);
    EXPECT_EQ(first->findInterface(Xunk::id), first.table);
    EXPECT_EQ(first->findInterface(Xifd::id), nullptr);
}

TEST_F(PluginHostTest, AFileHasNoOptionsAndNoSegmentsToAppend) {
    Ref<Xifl> file;
    ASSERT_TRUE(driver->createInputFile(0, &file.table));
    // The pointer starts out as some address that is not null and is never followed. Only then
    // does the check for nullptr prove that the method wrote null, and did not just leave the
    // variable alone.
    InputOptions* options = reinterpret_cast<InputOptions*>(&file);
    EXPECT_FALSE(file->promptOptions(nullptr, &options));
    EXPECT_EQ(options, nullptr);
    // Set again because the call above has just nulled it; without this the second check would
    // pass whatever createOptions did.
    options = reinterpret_cast<InputOptions*>(&file);
    EXPECT_FALSE(file->createOptions("x", 1, &options));
    EXPECT_EQ(options, nullptr);
    EXPECT_FALSE(file->append(L"more.flv"));
}

// An empty message also means that content is not used: the test then writes no file at all, which
// is what makes the path fail to open.
struct OpenFailure {
    const char* what;
    Bytes content;
    const char* message;  // empty: the path's own message
};

TEST_F(PluginHostTest, OpenReportsItsTwoErrorsAndHandsOutNoStreams) {
    const OpenFailure cases[] = {
        {"missing file", {}, ""},
        {"empty file", Bytes{}, "This doesn't appear to be a FLV file."},
        {"version 2",
         {'F', 'L', 'V', 2, 5, 0, 0, 0, 9, 0, 0, 0, 0},
         "This doesn't appear to be a FLV file."},
        {"three bytes", {'F', 'L', 'V'}, "This doesn't appear to be a FLV file."},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder belongs to the fixture and is shared by all cases, so messages from the
        // previous case would otherwise fail the comparison below.
        errors.clear();
        TempFile file;
        // Tells a missing file from an empty one. The first case skips the write, so nothing
        // exists at the path; the second writes zero bytes, so the file opens and fails on its
        // content instead.
        if (c.message[0]) file.write(c.content);
        Ref<Xifl> input;
        open(input, file.widePath());
        const std::string expected =
            c.message[0] ? c.message : "Unable to open file: " + file.path().string();
        // Compares the whole list, so a second message for the same failure would fail the test as
        // well as a wrong one.
        EXPECT_EQ(errors.messages(), std::vector<std::string>{expected});
        // Neither pointer starts as null, so the checks below show that a refused request clears
        // its output. The addresses are never followed.
        Xvds* video = reinterpret_cast<Xvds*>(&input);
        Xads* audio = reinterpret_cast<Xads*>(&input);
        EXPECT_FALSE(input->getVideoSource(0, &video));
        EXPECT_EQ(video, nullptr);
        EXPECT_FALSE(input->getAudioSource(0, &audio));
        EXPECT_EQ(audio, nullptr);
    }
}

TEST_F(PluginHostTest, PathsKeepEveryCharacter) {
    // Built from UTF-8 bytes and widened by our own conversion: the tests run
    // in the C locale, where the library's conversion refuses these names.
    H263Mp3File made;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("corvalin Übung файл 映像 " + made.file.path().stem().string());
    const auto wide = [](const std::filesystem::path& path) { return fromUtf8(path.string()); };
    std::filesystem::create_directories(folder);
    // The folder itself exists by now, so only the last part of the path is missing when the open
    // fails.
    const std::filesystem::path missing = folder / "nicht da.flv";
    Ref<Xifl> absent;
    open(absent, wide(missing));
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Unable to open file: " + missing.string()});

    errors.clear();
    const std::filesystem::path there = folder / "clip ü.flv";
    // Overwriting keeps a copy left behind by an interrupted run from making this step throw.
    std::filesystem::copy_file(made.file.path(), there,
                               std::filesystem::copy_options::overwrite_existing);
    {
        // The inner scope lets go of the source and the file before the folder is removed. On
        // Windows a file that is still open could stop remove_all.
        Ref<Xifl> present;
        open(present, wide(there));
        EXPECT_TRUE(errors.messages().empty());
        Ref<Xvds> video;
        EXPECT_TRUE(present->getVideoSource(0, &video.table));
    }
    std::filesystem::remove_all(folder);
}

// The path reaches the host as the argument of "%ls", never inside the
// format, so that a name with "%" in it or with characters from outside
// ASCII is shown as it is; and each failure is told once.
TEST_F(PluginHostTest, OpenErrorsNameThePathAsAnArgumentOfTheFormat) {
    RecordingCallback recorder;
    Ref<Xifd> recording;
    // A driver of its own, made with the recorder's context, so that the messages go to the
    // recorder and not to the fixture's errors.
    ASSERT_TRUE(definition->createDriver(recorder.context(), &recording.table));
    // The name holds a bare "%", a literal "%ls", and characters of two, three and four bytes in
    // UTF-8. Were the path part of the format, the "%ls" would ask for an argument that is not
    // there. The four-byte character needs two units where wchar_t has 16 bits.
    const std::string missing =
        (std::filesystem::temp_directory_path() / "corvalin-no-such-file-100% ").string() +
        "\xC3\xBC\xE8\xB7\xAF\xF0\x9F\x8E\xAC %ls.flv";
    {
        Ref<Xifl> file;
        ASSERT_TRUE(recording->createInputFile(0, &file.table));
        file->open(fromUtf8(missing).c_str(), nullptr);
    }
    // formats holds the text before the arguments are put in and messages the text after. Both are
    // needed: a path pasted into the format could still come out right as a message.
    EXPECT_EQ(recorder.formats, std::vector<std::string>{"Unable to open file: %ls"});
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"Unable to open file: " + missing});

    recorder.formats.clear();
    recorder.messages.clear();
    TempFile notFlv(Bytes(20, 0));
    {
        Ref<Xifl> file;
        ASSERT_TRUE(recording->createInputFile(0, &file.table));
        file->open(notFlv.widePath().c_str(), nullptr);
        // A second open on the same object, after one that failed. A null path counts as a path
        // that cannot be opened and is shown as an empty name, so the message ends after the
        // colon.
        file->open(nullptr, nullptr);
    }
    EXPECT_EQ(recorder.formats, (std::vector<std::string>{"This doesn't appear to be a FLV file.",
                                                          "Unable to open file: %ls"}));
    EXPECT_EQ(recorder.messages, (std::vector<std::string>{"This doesn't appear to be a FLV file.",
                                                           "Unable to open file: "}));
    EXPECT_EQ(recorder.outOfMemoryCalls, 0);
}

// A host that gives no context, or one without a callback, hears nothing and
// gets no stream: the failures are no crash.
TEST_F(PluginHostTest, OpenFailsQuietlyWithoutACallbackToTell) {
    const DriverContext withoutCallback{10, nullptr};
    TempFile notFlv(Bytes(20, 0));
    // Held in a variable because the loop below keeps the pointer from c_str(), which would dangle
    // if it came from a temporary.
    const std::wstring notFlvPath = notFlv.widePath();
    for (const DriverContext* context :
         {static_cast<const DriverContext*>(nullptr), &withoutCallback}) {
        Ref<Xifd> quiet;
        ASSERT_TRUE(definition->createDriver(context, &quiet.table));
        // Two contexts times three paths make six runs: a path that does not exist, a file that is
        // not FLV, and no path. The cast on the last is needed because a bare nullptr has another
        // type and the list could not be deduced.
        for (const wchar_t* path : {L"/nonexistent/corvalin.flv", notFlvPath.c_str(),
                                    static_cast<const wchar_t*>(nullptr)}) {
            Ref<Xifl> file;
            ASSERT_TRUE(quiet->createInputFile(0, &file.table));
            file->open(path, nullptr);
            Xvds* video = nullptr;
            EXPECT_FALSE(file->getVideoSource(0, &video));
        }
    }
}

TEST_F(PluginHostTest, VideoSamplesAreTheFramesAsWritten) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    ASSERT_TRUE(errors.messages().empty());
    Ref<Xvds> video;
    ASSERT_TRUE(file->getVideoSource(0, &video.table));
    Xsts* stream = lookUp<Xsts>(video.table);
    ASSERT_NE(stream, nullptr);

    StreamDescription info{};
    stream->getStreamInfo(info);
    // 3000 / 120 is 25 frames per second. It fits the timestamps: the four frames span three
    // intervals from 0 to 120 ms, and 3 * 1000 / 120 gives the same pair.
    EXPECT_EQ(info.rateNumerator, 3000u);
    EXPECT_EQ(info.rateDenominator, 120u);
    ASSERT_EQ(info.sampleCount, 4);

    VideoDescription picture{};
    video->getVideoInfo(picture);
    EXPECT_EQ(picture.pictureWidth, 352);
    EXPECT_EQ(picture.pictureHeight, 288);
    EXPECT_EQ(picture.decoderModel, 1);
    // 40 is the size of a plain BITMAPINFOHEADER. It is asserted before the memcpy, which reads
    // that many bytes from the stream's format.
    ASSERT_EQ(stream->getFormatSize(), 40);
    BITMAPINFOHEADER format;
    std::memcpy(&format, stream->getFormat(), sizeof format);
    EXPECT_EQ(format.biCompression, format_constants::FourCcFlv1);
    EXPECT_EQ(format.biWidth, 352);

    for (int64_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const WrittenTag& expected = made.video[static_cast<size_t>(i)];
        SampleDescription sample{};
        video->getSampleInfo(i, sample);
        EXPECT_EQ(sample.typeChar, i == 0 ? 'K' : ' ');
        EXPECT_EQ(sample.bytePosition, static_cast<int64_t>(expected.payloadOffset));
        EXPECT_EQ(video->isKey(i), i == 0);

        uint32_t bytes = 0, samples = 0;
        // With no buffer the call succeeds and only tells the size, which is how a host learns how
        // much room to provide.
        ASSERT_TRUE(stream->readSamples(i, 1, nullptr, 0, &bytes, &samples));
        ASSERT_EQ(bytes, expected.payload.size());
        Bytes buffer(bytes);
        // One byte too little must be refused, not cut short. The refused call must also leave the
        // full size in bytes, because the next line passes bytes as the room; bytes - 1 is worked
        // out before the call writes to it.
        EXPECT_FALSE(stream->readSamples(i, 1, buffer.data(), bytes - 1, &bytes, &samples));
        ASSERT_TRUE(stream->readSamples(i, 1, buffer.data(), bytes, &bytes, &samples));
        EXPECT_EQ(samples, 1u);
        EXPECT_EQ(buffer, expected.payload);
    }
}

TEST_F(PluginHostTest, Mp3SamplesAreTheFramesAsWritten) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    Ref<Xads> audio;
    ASSERT_TRUE(file->getAudioSource(0, &audio.table));
    Xsts* stream = lookUp<Xsts>(audio.table);
    Xst2* second = lookUp<Xst2>(audio.table);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(second, nullptr);

    StreamDescriptionV2 info;
    // Filled with a pattern so that a field the driver does not write would show. Here streamFlags
    // must come back as 1; the PCM test relies on the same pattern staying in place.
    std::memset(&info, 0xCD, sizeof info);
    second->getStreamInfoV2(info);
    // An MPEG-1 Layer III frame holds 1152 samples, so 44100 / 1152 is the number of frames per
    // second. One stream sample is thus one MP3 frame, and four tags of two frames give the count
    // of 8.
    EXPECT_EQ(info.info.rateNumerator, 44100u);
    EXPECT_EQ(info.info.rateDenominator, 1152u);
    ASSERT_EQ(info.info.sampleCount, 8);
    EXPECT_EQ(info.streamFlags, 1u);
    // 30 is the 18 bytes of WAVEFORMATEX and the 12 that MP3 adds. Asserted first, since the
    // memcpy reads the full structure.
    ASSERT_EQ(stream->getFormatSize(), 30);
    MPEGLAYER3WAVEFORMAT format;
    std::memcpy(&format, stream->getFormat(), sizeof format);
    EXPECT_EQ(format.wfx.wFormatTag, format_constants::WaveFormatMpegLayer3);
    EXPECT_EQ(format.wfx.nSamplesPerSec, 44100u);

    const size_t frameLength = mp3FrameNumbered(0).size();
    for (int64_t i = 0; i < 8; ++i) {
        // Two frames per tag: sample 5 is in tag 2 (5 / 2) and, 5 % 2 being 1, starts one frame
        // length into its payload.
        const WrittenTag& tag = made.mp3Tags[static_cast<size_t>(i / 2)];
        const auto begin = tag.payload.begin() + static_cast<ptrdiff_t>((i % 2) * frameLength);
        Bytes buffer(2000, 0);
        uint32_t bytes = 0, samples = 0;
        // A count of 0 still yields one sample. The room of 2000 bytes would hold more than that,
        // so samples being 1 is the driver's choice and not a lack of space.
        ASSERT_TRUE(stream->readSamples(i, 0, buffer.data(), 2000, &bytes, &samples));
        EXPECT_EQ(samples, 1u) << i;
        ASSERT_EQ(bytes, frameLength) << i;
        buffer.resize(bytes);
        EXPECT_EQ(buffer, Bytes(begin, begin + static_cast<ptrdiff_t>(frameLength))) << i;
    }
}

TEST_F(PluginHostTest, StreamOtherThanZeroIsRefused) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    // The next index, a negative one and the largest int32_t. Each must clear the output pointers,
    // which again start out as addresses that are not null.
    for (int32_t index : {1, -1, 2147483647}) {
        Xvds* video = reinterpret_cast<Xvds*>(&file);
        Xads* audio = reinterpret_cast<Xads*>(&file);
        EXPECT_FALSE(file->getVideoSource(index, &video));
        EXPECT_EQ(video, nullptr);
        EXPECT_FALSE(file->getAudioSource(index, &audio));
        EXPECT_EQ(audio, nullptr);
    }
}

TEST_F(PluginHostTest, EverySourceRequestMakesANewSourceWithItsOwnCount) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    Ref<Xads> first, second;
    ASSERT_TRUE(file->getAudioSource(0, &first.table));
    ASSERT_TRUE(file->getAudioSource(0, &second.table));
    EXPECT_NE(first.table, second.table);
    // Both counts are raised before either is lowered. If the two sources shared one count, the
    // second addRef would return more than 2.
    EXPECT_EQ(first->addRef(), 2);
    EXPECT_EQ(second->addRef(), 2);
    EXPECT_EQ(first->release(), 1);
    EXPECT_EQ(second->release(), 1);

    // Releasing one source leaves the other and the file working.
    Ref<Xvds> video;
    ASSERT_TRUE(file->getVideoSource(0, &video.table));
    // Drops the last reference to the first source. The reads below then go through the second
    // audio source and the video source, both of the same file.
    first.reset();
    uint32_t bytes = 0, samples = 0;
    EXPECT_TRUE(lookUp<Xsts>(second.table)->readSamples(0, 1, nullptr, 0, &bytes, &samples));
    EXPECT_EQ(samples, 1u);
    EXPECT_TRUE(lookUp<Xsts>(video.table)->readSamples(0, 1, nullptr, 0, &bytes, &samples));
    EXPECT_EQ(bytes, made.video[0].payload.size());
}

TEST_F(PluginHostTest, TwoAddRefsAndThreeReleasesEndASource) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    // A raw pointer and not a Ref, because the test itself releases the last reference; a Ref
    // would release once more at the end of the scope.
    Xads* audio = nullptr;
    ASSERT_TRUE(file->getAudioSource(0, &audio));
    Xst2* second = lookUp<Xst2>(audio);
    Xsts* primary = lookUp<Xsts>(audio);
    // All three tables work on one count: 1 on creation, then 2, 3, 2, 1 and 0, each step through
    // a different table than the one before. After the last release none of the three pointers may
    // be used.
    EXPECT_EQ(second->addRef(), 2);
    EXPECT_EQ(primary->addRef(), 3);
    EXPECT_EQ(audio->release(), 2);
    EXPECT_EQ(second->release(), 1);
    EXPECT_EQ(primary->release(), 0);
}

struct Lookup {
    uint32_t id;
    int answer;  // index into the tables of the object, or -1 for null
};

TEST_F(PluginHostTest, FindInterfaceOnEveryTableOfBothSources) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    Ref<Xvds> video;
    Ref<Xads> audio;
    ASSERT_TRUE(file->getVideoSource(0, &video.table));
    ASSERT_TRUE(file->getAudioSource(0, &audio.table));

    // Tables of the video source: 0 Xsts (primary), 1 Xvds.
    Xunk* videoTables[] = {lookUp<Xsts>(video.table), video.table};
    void* videoPointers[] = {lookUp<Xsts>(video.table), video.table};
    // The base interface is answered with the primary table whichever table is asked, so a host
    // can compare those pointers to see whether two tables belong to one object.
    const Lookup videoAnswers[] = {{Xunk::id, 0},  {Xsts::id, 0},  {Xvds::id, 1},
                                   {Xads::id, -1}, {Xst2::id, -1}, {Xifl::id, -1}};
    // Every table must give the same answers, so each one is asked for all six ids.
    for (Xunk* table : videoTables) {
        for (const Lookup& l : videoAnswers)
            EXPECT_EQ(table->findInterface(l.id), l.answer < 0 ? nullptr : videoPointers[l.answer]);
    }

    // Tables of the audio source: 0 Xsts (primary), 1 Xst2, 2 Xads.
    Xunk* audioTables[] = {lookUp<Xsts>(audio.table), lookUp<Xst2>(audio.table), audio.table};
    void* audioPointers[] = {lookUp<Xsts>(audio.table), lookUp<Xst2>(audio.table), audio.table};
    const Lookup audioAnswers[] = {{Xunk::id, 0}, {Xsts::id, 0},  {Xst2::id, 1},
                                   {Xads::id, 2}, {Xvds::id, -1}, {Xifd::id, -1}};
    for (Xunk* table : audioTables) {
        for (const Lookup& l : audioAnswers)
            EXPECT_EQ(table->findInterface(l.id), l.answer < 0 ? nullptr : audioPointers[l.answer]);
    }
    // The loops above never release anything, so a lookup that took a reference would have left
    // the count far above one.
    EXPECT_EQ(video->addRef(), 2) << "no lookup took a reference";
    EXPECT_EQ(video->release(), 1);
    EXPECT_EQ(audio->addRef(), 2);
    EXPECT_EQ(audio->release(), 1);
}

TEST_F(PluginHostTest, AGapInTheTimestampsIsServedAsAnEmptyFrame) {
    FlvWriter w;
    w.header();
    std::vector<uint64_t> offsets;
    // Frames come every 40 ms, but the one at 120 ms is left out.
    for (uint32_t t : {0u, 40u, 80u, 160u, 200u})
        offsets.push_back(w.videoTag(t, videoFlags(t == 0 ? 1 : 2, 2),
                                     withHeader(h263Picture(176, 144), 100, t)) +
                          12);
    TempFile made(w.bytes());
    Ref<Xifl> file;
    open(file, made.widePath());
    Ref<Xvds> video;
    ASSERT_TRUE(file->getVideoSource(0, &video.table));
    Xsts* stream = lookUp<Xsts>(video.table);
    StreamDescription info{};
    stream->getStreamInfo(info);
    // 5000 / 200 is again 25 frames per second, counted over the timeline and not over the tags:
    // 200 ms hold five intervals and so six frames, although only five were written.
    EXPECT_EQ(info.rateNumerator, 5000u);
    EXPECT_EQ(info.rateDenominator, 200u);
    ASSERT_EQ(info.sampleCount, 6);

    const char types[] = {'K', ' ', ' ', 'D', ' ', ' '};
    for (int64_t i = 0; i < 6; ++i) {
        SampleDescription sample{};
        video->getSampleInfo(i, sample);
        EXPECT_EQ(sample.typeChar, types[i]) << i;
        // Both start at 7, a value that no frame here should give, so an output left unwritten
        // would show.
        uint32_t bytes = 7, samples = 7;
        Bytes buffer(200);
        // With zero bytes of room the written frames of 100 bytes fail and the empty one succeeds.
        // Even the failing calls must report one sample, as the check after this shows.
        EXPECT_TRUE(stream->readSamples(i, 1, buffer.data(), 0, &bytes, &samples) == (i == 3))
            << "only the empty frame fits in no room, " << i;
        EXPECT_EQ(samples, 1u);
        if (i == 3) {
            EXPECT_EQ(bytes, 0u);
            // No bytes in the file stand behind this frame, so it has no position there.
            EXPECT_EQ(sample.bytePosition, -1);
        } else {
            // The empty frame has no entry in offsets, so the frames after it sit one lower: frame
            // 4 is offsets[3].
            EXPECT_EQ(sample.bytePosition, static_cast<int64_t>(offsets[i < 3 ? i : i - 1]));
        }
        EXPECT_EQ(video->realFrame(i), i) << "an empty frame is its own real frame";
    }
}

TEST_F(PluginHostTest, PcmIsServedInWholeBlocksFromOneTag) {
    FlvWriter w;
    w.header();
    std::vector<WrittenTag> tags;
    uint32_t seed = 0;
    // At 16 bits in stereo a block is 4 bytes, so the tags hold 1024, 1024 and 512 blocks: 2560 in
    // all, starting at blocks 0, 1024 and 2048.
    for (size_t size : {4096u, 4096u, 2048u}) tags.push_back({0, distinct(size, ++seed)});
    for (WrittenTag& tag : tags)
        tag.payloadOffset = w.audioTag(0, audioFlags(0, 3, true, true), tag.payload) + 12;
    TempFile made(w.bytes());
    Ref<Xifl> file;
    open(file, made.widePath());
    Ref<Xads> audio;
    ASSERT_TRUE(file->getAudioSource(0, &audio.table));
    Xsts* stream = lookUp<Xsts>(audio.table);

    StreamDescriptionV2 info;
    std::memset(&info, 0xCD, sizeof info);
    lookUp<Xst2>(audio.table)->getStreamInfoV2(info);
    // Given as bytes per second over bytes per block: 176400 / 4 is 44100 blocks per second.
    EXPECT_EQ(info.info.rateNumerator, 176400u);
    EXPECT_EQ(info.info.rateDenominator, 4u);
    EXPECT_EQ(info.info.sampleCount, 2560);
    EXPECT_EQ(info.streamFlags, 0xCDCDCDCDu) << "left as the host had it";
    // A bare WAVEFORMATEX, with nothing after it.
    EXPECT_EQ(stream->getFormatSize(), 18);

    // A read stops at the end of the tag it starts in, however much was asked for. Block 1500 is
    // 476 blocks into tag 1, so it starts at byte 476 * 4 = 1904 and has 1024 - 476 = 548 blocks
    // left. Block 2559 is the last one of tag 2, at byte 511 * 4 = 2044, so a request for nine
    // gets one.
    const struct {
        int64_t start;
        uint32_t count, samples;
        size_t tag, from;
    } cases[] = {{1500, 1000, 548, 1, 1904},
                 {1024, 5000, 1024, 1, 0},
                 {0, 3, 3, 0, 0},
                 {2559, 9, 1, 2, 2044}};
    for (const auto& c : cases) {
        Bytes buffer(20000);
        uint32_t bytes = 0, samples = 0;
        ASSERT_TRUE(stream->readSamples(c.start, c.count, buffer.data(), 20000, &bytes, &samples));
        EXPECT_EQ(samples, c.samples) << c.start;
        ASSERT_EQ(bytes, c.samples * 4) << c.start;
        const Bytes& payload = tags[c.tag].payload;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + bytes),
                  Bytes(payload.begin() + static_cast<ptrdiff_t>(c.from),
                        payload.begin() + static_cast<ptrdiff_t>(c.from + bytes)))
            << c.start;
    }
    // Reading at the end of the stream is a success with nothing in it, not an error. Both start
    // at 1 to show that they are set to zero.
    uint32_t bytes = 1, samples = 1;
    EXPECT_TRUE(stream->readSamples(2560, 1, nullptr, 0, &bytes, &samples));
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(samples, 0u);
}

// servesVideo and servesAudio say whether a source is handed out; the two lines say what the
// report names, which is a separate matter. width may be 0 even for a served video, as in the case
// where no key frame ever states the size.
struct CodecCase {
    const char* what;
    uint8_t video, audio;  // flags bytes
    Bytes videoBody;
    bool servesVideo, servesAudio;
    int32_t width;  // of the video served
    const char* videoLine;
    const char* audioLine;
};

TEST_F(PluginHostTest, TheServedCodecsGetASourceWhileTheReportNamesEveryCodec) {
    const CodecCase cases[] = {
        // Screen video's frames state their size: 0x0101 columns and rows
        {"screen video, ADPCM", videoFlags(1, 3), audioFlags(1, 3, true, false), Bytes(40, 1),
         true, true, 257, "Codec: Screen video", "Codec: ADPCM"},
        {"screen video 2, Nellymoser", videoFlags(1, 6), audioFlags(6, 2, true, false),
         Bytes(40, 1), true, true, 257, "Codec: Screen video 2", "Codec: Nellymoser"},
        {"unknown video, Nellymoser 8 kHz", videoFlags(1, 7), audioFlags(5, 0, true, false),
         Bytes(40, 1), false, true, 0, "Codec: ", "Codec: Nellymoser"},
        {"unknown video, Nellymoser 16 kHz", videoFlags(1, 7), audioFlags(4, 0, true, false),
         Bytes(40, 1), false, true, 0, "Codec: ", "Codec: Nellymoser"},
        {"unknown video, G.711 A-law", videoFlags(1, 7), audioFlags(7, 0, true, false),
         Bytes(40, 1), false, true, 0, "Codec: ", "Codec: G.711 A-law"},
        {"unknown video, G.711 mu-law", videoFlags(1, 7), audioFlags(8, 0, true, false),
         Bytes(40, 1), false, true, 0, "Codec: ", "Codec: G.711 mu-law"},
        {"unknown video, Speex", videoFlags(1, 7), audioFlags(11, 0, true, false), Bytes(40, 1),
         false, true, 0, "Codec: ", "Codec: Speex"},
        {"VP6 never keyed, PCM", videoFlags(2, 4), audioFlags(0, 1, false, false),
         concat({Bytes{0}, vp6InterFrame(40)}), true, true, 0, "Codec: VP6", "Codec: PCM"},
        {"VP6 alpha, unknown audio", videoFlags(1, 5), audioFlags(10, 3, true, true),
         concat({Bytes{0, 0, 0, 20}, vp6KeyFrame(320, 240)}), true, false, 320,
         "Codec: VP6 with alpha", "Codec: "},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.what);
        FlvWriter w;
        w.header();
        w.videoTag(0, c.video, c.videoBody);
        w.audioTag(0, c.audio, Bytes(64, 2));
        // A second frame 40 ms after the first gives the video an interval to take its rate from.
        w.videoTag(40, c.video, c.videoBody);
        TempFile made(w.bytes());
        Ref<Xifl> file;
        open(file, made.widePath());
        Ref<Xvds> video;
        Ref<Xads> audio;
        EXPECT_EQ(file->getVideoSource(0, &video.table), c.servesVideo);
        EXPECT_EQ(file->getAudioSource(0, &audio.table), c.servesAudio);
        // A refused request leaves the Ref empty, so there is a size to check only where a source
        // was handed out.
        if (video) {
            VideoDescription picture{};
            video->getVideoInfo(picture);
            EXPECT_EQ(picture.pictureWidth, c.width);
        }
        ::testing::internal::CaptureStdout();
        file->showInfo(nullptr);
        const std::string report = ::testing::internal::GetCapturedStdout();
        // The line break in front and the start of the next line pin down the whole codec line.
        // Otherwise "Codec: VP6" would also be found in "Codec: VP6 with alpha", and the empty
        // name of an unknown codec would match any name.
        EXPECT_NE(report.find(std::string("\r\n") + c.videoLine + "\r\nResolution"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(std::string("\r\n") + c.audioLine + "\r\nSample rate"),
                  std::string::npos)
            << report;
    }
}

TEST_F(PluginHostTest, ShowInfoWritesTheReportExactlyAsBuilt) {
    H263Mp3File made;
    Ref<Xifl> file;
    open(file, made.file.widePath());
    ::testing::internal::CaptureStdout();
    // Called twice in one capture: the output is then cut in half and the halves compared, which
    // shows that nothing is carried over from one call to the next and that no separator is added.
    file->showInfo(nullptr);
    file->showInfo(nullptr);
    const std::string twice = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(twice.size() % 2, 0u);
    const std::string report = twice.substr(0, twice.size() / 2);
    EXPECT_EQ(twice.substr(twice.size() / 2), report) << "each call builds the same text";
    // The video bitrate can be checked by hand: 3000 bytes are 24000 bits, and over four frames of
    // 40 ms, 0.16 s, that makes 150 kbit/s.
    EXPECT_EQ(report,
              "Video\r\n\r\nCodec: H.263\r\nResolution: 352x288\r\n"
              "FPS: 25.0000 (25.0000 actual)\r\nBitrate: 150 kbit/s\r\n\r\n"
              "Audio\r\n\r\nCodec: MP3\r\nSample rate: 44100 Hz\r\nChannels: 2\r\n"
              "Bitrate: 128 kbit/s\r\n\r\nMax Synch Error: -0.0 ms");
}

TEST_F(PluginHostTest, ShowInfoWorksBeforeAndAfterAFailedOpen) {
    Ref<Xifl> file;
    ASSERT_TRUE(driver->createInputFile(0, &file.table));
    ::testing::internal::CaptureStdout();
    // Before any open there are no tags, no rate and no length. The report must still come out in
    // full, with zeros and empty codec names.
    file->showInfo(nullptr);
    file->open(L"/nonexistent/corvalin.flv", nullptr);
    file->showInfo(nullptr);
    const std::string both = ::testing::internal::GetCapturedStdout();
    const std::string empty =
        "Video\r\n\r\nCodec: \r\nResolution: 0x0\r\nFPS: 0.0000 (0.0000 actual)\r\n"
        "Bitrate: 0 kbit/s\r\n\r\nAudio\r\n\r\nCodec: \r\nSample rate: 0 Hz\r\n"
        "Channels: 0\r\nBitrate: 0 kbit/s\r\n\r\nMax Synch Error: -0.0 ms";
    // The same text on both sides of the failed open: the failure leaves nothing behind in the
    // report.
    EXPECT_EQ(both, empty + empty);
}

TEST_F(PluginHostTest, FilesOutliveTheDriverThatMadeThem) {
    Ref<Xifl> file;
    ASSERT_TRUE(driver->createInputFile(0, &file.table));
    // Gives up the test's reference to the driver while the file is still in use. The open below
    // must still reach the callback, so the file cannot depend on this reference to report its
    // errors.
    driver.reset();
    file->open(L"/nonexistent/corvalin.flv", nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Unable to open file: /nonexistent/corvalin.flv"});
}

}  // namespace
}  // namespace corvalin::test
