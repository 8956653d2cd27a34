// doctor's summary over many files, from findings made here: the streams,
// the files with each finding, errors first, and the time lost.
#include "cli/commands/doctor_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "inspect/finding_ids.h"

namespace corvalin {
namespace {

using inspect::Diagnosis;
using inspect::Finding;
using inspect::Level;
namespace ids = inspect::ids;
namespace number = inspect::number;

// Sets just the two served flags and the findings; the rest of the Diagnosis keeps its defaults,
// so a test states only what the summary is meant to react to.
Diagnosis served(bool video, bool audio, std::vector<Finding> findings = {}) {
    Diagnosis diagnosis;
    diagnosis.video.served = video;
    diagnosis.audio.served = audio;
    diagnosis.findings = std::move(findings);
    return diagnosis;
}

// The numbers are name and value pairs, looked up by name, so their order does not matter. The
// message is the same throughout; the expected texts below show level and id but never a message.
Finding finding(Level level, const char* id,
                std::vector<std::pair<std::string, double>> numbers = {}) {
    return {0, level, id, "a message", std::move(numbers), {}};
}

// A count belongs to a pair of level and id, not to the id alone: prev-tag-size comes out once as
// a warning with 2 files and once as an info with 1.
TEST(DoctorSummary, CountsFilesByStreamAndByFindingWithErrorsFirst) {
    DoctorSummary summary;
    summary.add("a.flv", served(true, true, {finding(Level::Info, "empty-frames")}));
    // Three findings of one id at two levels: the two warnings add one file to the warning line,
    // and the info adds one to a line of its own.
    summary.add("b.flv",
                served(true, false,
                       {finding(Level::Warning, "prev-tag-size"),
                        finding(Level::Warning, "prev-tag-size"),  // one file, counted once
                        finding(Level::Info, "prev-tag-size")}));
    // Brings the warning prev-tag-size to 2 files, b.flv and c.flv, so it stands before
    // metadata-mismatch with 1.
    summary.add("c.flv", served(false, true,
                                {finding(Level::Warning, "metadata-mismatch"),
                                 finding(Level::Warning, "prev-tag-size")}));
    summary.add("d.flv", served(false, false, {finding(Level::Error, "not-flv")}));
    summary.add("e.flv", served(false, false,
                                {finding(Level::Error, "video-codec-unsupported"),
                                 finding(Level::Info, "empty-frames")}));
    // The whole text is compared, so a change of wording, indent or order fails here. The line of
    // time lost is there even at 0.0 s, while the ranking and the folder section are left out when
    // they have nothing to name.
    EXPECT_EQ(
        summary.text(),
        "files examined: 5\n"
        "  video and audio: 1\n"
        "  video only: 1\n"
        "    b.flv\n"
        "  audio only: 1\n"
        "    c.flv\n"
        "  nothing: 2\n"
        "    d.flv\n"
        "    e.flv\n"
        "files with each finding:\n"
        "  error not-flv: 1\n"
        "    d.flv\n"
        "  error video-codec-unsupported: 1\n"
        "    e.flv\n"
        "  warning prev-tag-size: 2\n"
        "    b.flv\n"
        "    c.flv\n"
        "  warning metadata-mismatch: 1\n"
        "    c.flv\n"
        "  info empty-frames: 2\n"
        "    a.flv\n"
        "    e.flv\n"
        "  info prev-tag-size: 1\n"
        "    b.flv\n"
        "lost of the streams the editor gets, where doctor can tell: 0.0 s of sound, 0.0 s of "
        "picture\n");
    // ordered_json keeps the keys in the order they were written, which lets dump() be compared as
    // a string; plain json would sort them.
    const auto json = nlohmann::ordered_json::parse(summary.jsonText());
    EXPECT_EQ(json["editorGets"].dump(),
              R"({"videoAndAudio":1,"videoOnly":1,"audioOnly":1,"nothing":2})");
    // Index 2 is the first warning, after the two errors not-flv and video-codec-unsupported.
    EXPECT_EQ(json["findings"][2].dump(), R"({"level":"warning","id":"prev-tag-size","files":2})");
    EXPECT_EQ(json["mostLost"].size(), 0u);
}

// A file cut short loses the end of every stream the editor gets; MP3 bytes
// in no frame lose sound. A stream that is not served loses nothing here:
// it is counted among the streams.
TEST(DoctorSummary, AddsTheTimeLostOfTheStreamsServedAndNamesTheFilesWithMost) {
    // Only SecondsLost gives time here; bytesLost is never turned into seconds by the summary.
    const Finding cut =
        finding(Level::Error, ids::Truncated, {{"bytesLost", 9000}, {number::SecondsLost, 2.5}});
    // Lost MP3 bytes state their time under Seconds, not SecondsLost, so the two kinds of loss are
    // read by different names.
    const Finding mp3 =
        finding(Level::Error, ids::Mp3BytesLost, {{"bytes", 100}, {number::Seconds, 0.25}});
    // 2.5 s of the cut and 0.25 s of MP3 add up to 2.75 s. These values are exact in binary, so
    // EXPECT_EQ on doubles holds.
    EXPECT_EQ(timeLost(served(true, true, {cut, mp3})).sound, 2.75);
    EXPECT_EQ(timeLost(served(true, true, {cut, mp3})).picture, 2.5);
    EXPECT_EQ(timeLost(served(false, true, {cut})).picture, 0);
    // The MP3 loss concerns sound alone, and with no sound served nothing is left to count.
    EXPECT_EQ(timeLost(served(true, false, {mp3})).total(), 0);
    EXPECT_EQ(
        timeLost(served(true, true, {finding(Level::Error, ids::Truncated, {{"bytesLost", 9}})}))
            .total(),
        0);  // a cut whose time doctor cannot tell

    DoctorSummary summary;
    // File i loses i % 4 seconds, of both streams when i is even and of the picture alone when
    // odd. Files 0, 4 and 8 lose nothing.
    for (int i = 0; i < 12; ++i) {
        const Finding lost =
            finding(Level::Error, ids::Truncated, {{number::SecondsLost, double(i % 4)}});
        summary.add("file" + std::to_string(i) + ".flv", served(true, i % 2 == 0, {lost}));
    }
    const auto json = nlohmann::ordered_json::parse(summary.jsonText());
    // Sound 0+2+0+2+0+2, picture 0+1+2+3 three times.
    EXPECT_EQ(json["secondsLost"].dump(), R"({"sound":6.0,"picture":18.0})");
    std::vector<std::string> most;
    for (const auto& one : json["mostLost"]) most.push_back(one["path"]);
    // 2 + 2 for the even files with 2, then 3 for the odd with 3, the first examined first.
    EXPECT_EQ(most, (std::vector<std::string>{"file2.flv", "file6.flv", "file10.flv", "file3.flv",
                                              "file7.flv", "file11.flv", "file1.flv", "file5.flv",
                                              "file9.flv"}));
    EXPECT_EQ(json["mostLost"][0].dump(),
              R"({"path":"file2.flv","soundSeconds":2.0,"pictureSeconds":2.0})");
}

// A finding of loss without its seconds lost a time doctor cannot tell: the
// file is left out of the ranking and counted apart, its other losses still
// in the totals. Only the streams the editor gets count.
TEST(DoctorSummary, CountsTheFilesThatLoseATimeItCannotTellApart) {
    const Finding cut = finding(Level::Error, ids::Truncated, {{"bytesLost", 9}});
    const Finding mp3 = finding(Level::Error, ids::Mp3BytesLost, {{"bytes", 100}});
    // The flag unknown is kept apart from the totals, because a loss of 0 s alone could also mean
    // that nothing was lost.
    struct Case {
        const char* name;
        Diagnosis diagnosis;
        bool unknown;
    };
    const Case cases[] = {
        {"a cut of both streams", served(true, true, {cut}), true},
        {"a cut of the video", served(true, false, {cut}), true},
        {"a cut of streams not served", served(false, false, {cut}), false},
        {"MP3 bytes of sound served", served(false, true, {mp3}), true},
        {"MP3 bytes of sound not served", served(true, false, {mp3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeLost(c.diagnosis).unknown, c.unknown);
        // An unknown time adds 0, so the totals hold only seconds that a finding states.
        EXPECT_EQ(timeLost(c.diagnosis).total(), 0);
    }

    DoctorSummary summary;
    summary.add(
        "known.flv",
        served(true, true, {finding(Level::Error, ids::Truncated, {{number::SecondsLost, 2}})}));
    // The cut has no time but the MP3 loss has 0.5 s: sound totals 2.0 + 0.5 = 2.5 s, picture
    // stays at 2.0 s, and the file is counted as unknown instead of ranked.
    summary.add("unknown.flv",
                served(true, true,
                       {cut, finding(Level::Error, ids::Mp3BytesLost, {{number::Seconds, 0.5}})}));
    summary.add("whole.flv", served(true, true));
    const std::string text = summary.text();
    // Searching for the lines as one string also fixes their order: totals, then files of unknown
    // loss, then the ranking.
    EXPECT_NE(text.find("lost of the streams the editor gets, where doctor can tell: 2.5 s of "
                        "sound, 2.0 s of picture\n"
                        "files that lose a time doctor cannot tell: 1\n"
                        "  unknown.flv\n"
                        "the files with the most lost:\n"
                        "  known.flv: 2.0 s of sound, 2.0 s of picture\n"),
              std::string::npos)
        << text;
    const auto json = nlohmann::ordered_json::parse(summary.jsonText());
    EXPECT_EQ(json["filesLossUnknown"], 1);
    EXPECT_EQ(json["mostLost"].size(), 1u);
    // Without such a file the line is not there.
    DoctorSummary timed;
    timed.add("known.flv", served(true, true));
    // The line of totals ends its label in "can tell:", which this search does not match, so it
    // finds only the line that counts files.
    EXPECT_EQ(timed.text().find("cannot tell:"), std::string::npos);
    EXPECT_EQ(nlohmann::ordered_json::parse(timed.jsonText())["filesLossUnknown"], 0);
}

// Over many files each group names its first three, in the order they
// came, and how many more.
TEST(DoctorSummary, NamesTheFirstThreeFilesOfEachGroupAndHowManyMore) {
    DoctorSummary summary;
    for (int i = 1; i <= 5; ++i)
        summary.add(std::to_string(i) + ".flv",
                    served(true, false, {finding(Level::Warning, "sync-error")}));
    const std::string text = summary.text();
    // Five files less the three named leave 2 more. The same lines are expected under the stream
    // and under the finding.
    const std::string group = "    1.flv\n    2.flv\n    3.flv\n    and 2 more\n";
    EXPECT_NE(text.find("  video only: 5\n" + group), std::string::npos) << text;
    EXPECT_NE(text.find("  warning sync-error: 5\n" + group), std::string::npos) << text;
}

TEST(DoctorSummary, NamesTheTenFilesWithTheMostLostAndTheFoldersNotRead) {
    DoctorSummary summary;
    // Files are added with the smallest loss first, so the ranking has to reverse them; 1.flv and
    // 2.flv fall outside the ten.
    for (int i = 1; i <= 12; ++i)
        summary.add(std::to_string(i) + ".flv",
                    served(true, true,
                           {finding(Level::Error, ids::Truncated, {{number::SecondsLost, i}})}));
    summary.addUnreadableFolder("archive/locked", "Permission denied");
    const std::string text = summary.text();
    // Taking everything from the heading to the end also checks that the unread folders come last.
    // If the heading were missing, substr would throw and the test would fail.
    const std::string most = text.substr(text.find("the files with the most lost:\n"));
    EXPECT_EQ(most,
              "the files with the most lost:\n"
              "  12.flv: 12.0 s of sound, 12.0 s of picture\n"
              "  11.flv: 11.0 s of sound, 11.0 s of picture\n"
              "  10.flv: 10.0 s of sound, 10.0 s of picture\n"
              "  9.flv: 9.0 s of sound, 9.0 s of picture\n"
              "  8.flv: 8.0 s of sound, 8.0 s of picture\n"
              "  7.flv: 7.0 s of sound, 7.0 s of picture\n"
              "  6.flv: 6.0 s of sound, 6.0 s of picture\n"
              "  5.flv: 5.0 s of sound, 5.0 s of picture\n"
              "  4.flv: 4.0 s of sound, 4.0 s of picture\n"
              "  3.flv: 3.0 s of sound, 3.0 s of picture\n"
              "folders that could not be read: 1\n"
              "  archive/locked: Permission denied\n");
    EXPECT_EQ(nlohmann::ordered_json::parse(summary.jsonText())["foldersNotRead"].dump(),
              R"([{"path":"archive/locked","reason":"Permission denied"}])");
}

}  // namespace
}  // namespace corvalin
