// doctor and convert over whole folders, run as programs on an archive the
// test builds: the files they take and in which order, doctor's summary,
// the mirrored tree of AVI files, what a second run and --force do, an
// interrupt in the middle, and inputs that would share an output.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/archive_tree.h"
#include "cli/corvalin_program.h"
#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file below folder, hidden ones too, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

std::string aviName(const std::string& relative) {
    return relative.substr(0, relative.size() - 4) + ".avi";
}

ino_t inodeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

// The archive in folder/archive; the folder nobody may read only where the
// test does not run as root, who reads every folder.
struct Archive {
    TempFolder folder;
    fs::path root = folder / "archive";
    bool locked = geteuid() != 0;
    Archive() {
        fs::create_directory(root);
        writeArchiveTree(root, Demo, locked);
    }
    ~Archive() {
        // So that the folder can be removed with everything in it.
        std::error_code ignored;
        if (locked) fs::permissions(root / LockedFolder, fs::perms::owner_all, ignored);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    std::string path(const ArchiveFile& file) const { return (root / file.relative).string(); }
};

// --- doctor ----------------------------------------------------------------

TEST(BatchDoctor, JsonLinesComeInTheWalksOrderAndTheSummaryTotalsThem) {
    const Archive archive;
    const ProgramRun run = corvalin({"doctor", archive.root.string(), "--json", "--summary"});
    EXPECT_EQ(run.status, 1) << "the damaged files have errors";
    const std::vector<std::string> lines = linesOf(run.out);
    const std::vector<ArchiveFile>& files = archiveFiles();
    ASSERT_EQ(lines.size(), files.size() + 1) << run.out << run.err;

    std::map<std::string, int> editorGets;
    std::map<std::pair<std::string, std::string>, int> findings;  // level, id: files
    double sound = 0, picture = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].relative);
        const json object = json::parse(lines[i]);
        EXPECT_EQ(object["path"], archive.path(files[i]));
        const bool video = object["editor"]["video"]["served"];
        const bool audio = object["editor"]["audio"]["served"];
        const std::string gets = video && audio ? "video and audio"
                                 : video        ? "video only"
                                 : audio        ? "audio only"
                                                : "nothing";
        EXPECT_EQ(gets, files[i].editorGets);
        ++editorGets[gets];
        std::set<std::pair<std::string, std::string>> seen;
        for (const json& f : object["findings"]) {
            const std::pair<std::string, std::string> key{f["level"], f["id"]};
            if (seen.insert(key).second) ++findings[key];
            if (f["id"] == "truncated" && f.contains("secondsLost")) {
                sound += f["secondsLost"].get<double>();
                picture += f["secondsLost"].get<double>();
            }
            if (f["id"] == "mp3-bytes-lost" && f.contains("seconds"))
                sound += f["seconds"].get<double>();
        }
    }

    const json summary = json::parse(lines.back())["summary"];
    EXPECT_EQ(summary["files"], files.size());
    EXPECT_EQ(summary["editorGets"], json({{"videoAndAudio", editorGets["video and audio"]},
                                           {"videoOnly", editorGets["video only"]},
                                           {"audioOnly", editorGets["audio only"]},
                                           {"nothing", editorGets["nothing"]}}));
    EXPECT_EQ(summary["editorGets"]["videoAndAudio"], 5);
    std::map<std::pair<std::string, std::string>, int> summarised;
    int lastRank = 3;
    for (const json& f : summary["findings"]) {
        summarised[{f["level"].get<std::string>(), f["id"].get<std::string>()}] = f["files"];
        const int rank = f["level"] == "error" ? 2 : f["level"] == "warning" ? 1 : 0;
        EXPECT_LE(rank, lastRank) << "errors first, then warnings, then infos";
        lastRank = rank;
    }
    EXPECT_EQ(summarised, findings);
    for (const char* id : {"truncated", "mp3-bytes-lost", "video-codec-unsupported", "not-flv"})
        EXPECT_EQ(summarised[std::make_pair(std::string("error"), std::string(id))], 1) << id;

    // The sample cut short lost about 1.9 s of both streams; the MP3 bytes
    // in no frame are sound.
    EXPECT_NEAR(summary["secondsLost"]["sound"].get<double>(), sound, 0.002);
    EXPECT_NEAR(summary["secondsLost"]["picture"].get<double>(), picture, 0.002);
    EXPECT_GT(picture, 1.5);
    EXPECT_GT(sound, picture);
    ASSERT_EQ(summary["mostLost"].size(), 2u);
    EXPECT_EQ(summary["mostLost"][0]["path"], (archive.root / "damaged" / "demo-cut.flv").string());
    EXPECT_EQ(summary["mostLost"][1]["path"], (archive.root / "damaged" / "mp3-junk.flv").string());

    EXPECT_TRUE(contains(run.err, (archive.root / "2009" / "deep" / "back").string() +
                                      ": a link to a folder, not followed"))
        << run.err;
    if (archive.locked) {
        EXPECT_TRUE(contains(run.err, (archive.root / LockedFolder).string() +
                                          ": cannot read the folder: Permission denied"))
            << run.err;
        EXPECT_EQ(summary["foldersNotRead"].size(), 1u);
    } else {
        EXPECT_EQ(summary["foldersNotRead"].size(), 0u);
    }
}

TEST(BatchDoctor, TextHeadsEachFileAndEndsWithTheSummary) {
    const Archive archive;
    const ProgramRun run = corvalin({"doctor", archive.root.string(), "--summary"});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> heads;
    for (const std::string& line : linesOf(run.out))
        if (line.starts_with("==> ")) heads.push_back(line);
    std::vector<std::string> expected;
    for (const ArchiveFile& file : archiveFiles())
        expected.push_back("==> " + archive.path(file) + " <==");
    expected.push_back("==> summary <==");
    EXPECT_EQ(heads, expected);
    const std::string summary = run.out.substr(run.out.find("\n\n==> summary <==\n") + 2);
    // The files the editor does not get both streams of are named, in the
    // walk's order, and so are those of each finding.
    auto named = [&](const char* editorGets) {
        std::string lines;
        for (const ArchiveFile& file : archiveFiles())
            if (std::string(file.editorGets) == editorGets)
                lines += "    " + archive.path(file) + "\n";
        return lines;
    };
    EXPECT_TRUE(
        summary.starts_with("==> summary <==\n"
                            "files examined: 10\n"
                            "  video and audio: 5\n"
                            "  video only: 2\n" +
                            named("video only") + "  audio only: 1\n" + named("audio only") +
                            "  nothing: 2\n" + named("nothing") +
                            "files with each finding:\n"
                            "  error mp3-bytes-lost: 1\n"
                            "    " +
                            (archive.root / "damaged" / "mp3-junk.flv").string() + "\n"))
        << summary;
    EXPECT_TRUE(contains(summary, "the files with the most lost:\n  " +
                                      (archive.root / "damaged" / "demo-cut.flv").string() + ": "))
        << summary;

    // A folder of good files alone exits 0, and without --summary there is none.
    const ProgramRun good = corvalin({"doctor", (archive.root / "2009").string()});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_FALSE(contains(good.out, "==> summary <=="));
    // One file and the summary: the file's lines, then the summary.
    const ProgramRun one = corvalin({"doctor", "--summary", Demo.string()});
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(one.out.starts_with("video: H.263")) << one.out;
    EXPECT_TRUE(
        contains(one.out, "\n\n==> summary <==\nfiles examined: 1\n  video and audio: 1\n"));

    // A folder without FLV files says so, as convert --to does.
    const fs::path none = archive.folder / "none";
    fs::create_directories(none / "sub");
    std::ofstream(none / "sub" / "clip.mp4") << "x";
    const ProgramRun empty = corvalin({"doctor", none.string()});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "corvalin: no FLV files (names ending in .flv) in the folders given\n");
}

// --- convert ---------------------------------------------------------------

// The AVI file of each input as the single-file form writes it.
std::map<std::string, Bytes> singleConversions(const Archive& archive, const fs::path& folder) {
    std::map<std::string, Bytes> made;
    for (const ArchiveFile& file : archiveFiles()) {
        if (!file.converts) continue;
        const fs::path avi = folder / "single.avi";
        const ProgramRun run = corvalin({"convert", archive.path(file), avi.string(), "--force"});
        EXPECT_EQ(run.status, 0) << run.err;
        made[aviName(file.relative)] = fileBytes(avi);
    }
    return made;
}

TEST(BatchConvert, MirrorsTheTreeSkipsWhatIsDoneAndRewritesWithForce) {
    const Archive archive;
    const fs::path out = archive.folder / "avi";
    // A file named directly, outside the folder named, goes straight into FOLDER.
    const fs::path named = archive.folder / "vp6.flv";
    fs::copy_file(archive.root / "2009" / "vp6.flv", named);
    const std::vector<std::string> command = {"convert", "--to", out.string(),
                                              archive.root.string(), named.string()};
    const ProgramRun first = corvalin(command);
    EXPECT_EQ(first.status, 1) << "two files cannot be converted";

    std::map<std::string, Bytes> expected = singleConversions(archive, archive.folder.path());
    expected["vp6.avi"] = expected["2009/vp6.avi"];
    std::set<std::string> names;
    for (const auto& [name, bytes] : expected) names.insert(name);
    EXPECT_EQ(filesBelow(out), names) << "the mirrored tree, and no temporary file";
    for (const auto& [name, bytes] : expected)
        EXPECT_TRUE(fileBytes(out / name) == bytes) << name << " differs from convert IN OUT";

    // A line per file, in the walk's order, then the summary with each failure.
    std::vector<std::string> expectedLines;
    for (const ArchiveFile& file : archiveFiles())
        if (file.converts)
            expectedLines.push_back("converted " + archive.path(file) + " -> " +
                                    (out / aviName(file.relative)).string());
    expectedLines.push_back("converted " + named.string() + " -> " + (out / "vp6.avi").string());
    std::vector<std::string> lines = linesOf(first.out);
    std::vector<std::string> converted;
    for (const std::string& line : lines)
        if (line.starts_with("converted ") && contains(line, " -> "))
            converted.push_back(line.substr(0, line.find(" (", line.find(" -> "))));
    EXPECT_EQ(converted, expectedLines);
    const std::string h264 = (archive.root / "damaged" / "h264.flv").string();
    const std::string notFlv = (archive.root / "damaged" / "not-flv.flv").string();
    // What an AVI file lacks is said on its line, in doctor's words.
    const std::string cut = (archive.root / "damaged" / "demo-cut.flv").string();
    const std::string junk = (archive.root / "damaged" / "mp3-junk.flv").string();
    EXPECT_TRUE(contains(first.out, "converted " + cut + " -> " +
                                        (out / "damaged" / "demo-cut.avi").string() +
                                        " (0.2 MB), with a loss: the file is cut short inside a "
                                        "tag header: it holds only 5 of the header's 11 bytes"))
        << first.out;
    EXPECT_TRUE(contains(first.out,
                         " MB), with a loss: 200 bytes in 1 MP3 tag are not whole MPEG "
                         "audio Layer III frames; the editor never gets that sound"))
        << first.out;
    const std::string summary = first.out.substr(first.out.find("==> summary <==\n"));
    EXPECT_TRUE(summary.starts_with(
        "==> summary <==\n"
        "failed, by reason:\n"
        "  1 file: nothing to convert: its video is H.264 (codec 7), which the plug-in does not "
        "serve, and it has no audio\n"
        "    " +
        h264 +
        "\n"
        "  1 file: not opened: its first 4 bytes do not match the signature of the Tessaline "
        "input driver (46 4c 56 01)\n"
        "    " +
        notFlv +
        "\n"
        "converted with a loss, by reason:\n"
        "  1 file: the file is cut short\n"
        "    " +
        cut +
        "\n"
        "  1 file: MP3 bytes in no whole frame, whose sound the editor never gets\n"
        "    " +
        junk + "\n"))
        << summary;
    EXPECT_TRUE(contains(summary, "\nbytes written: ")) << summary;
    EXPECT_TRUE(contains(summary, "\ntime: ")) << summary;
    EXPECT_TRUE(
        summary.ends_with("\nconverted: 9 files\nconverted with a loss: 2 files\nskipped: 0 "
                          "files\nfailed: 2 files\n"))
        << summary;
    EXPECT_TRUE(contains(first.err, "corvalin: " + h264 + ": nothing to convert: its video is "))
        << first.err;
    if (archive.locked) {
        EXPECT_TRUE(contains(first.err, "locked: cannot read the folder: Permission denied"));
        EXPECT_TRUE(contains(summary, "folders that could not be read: 1\n"));
    }

    // Again: every AVI file is there and stays as it was.
    std::map<std::string, ino_t> inodes;
    for (const std::string& name : names) inodes[name] = inodeOf(out / name);
    const ProgramRun second = corvalin(command);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(contains(second.out, "\nconverted: 0 files\nskipped: 9 files, ")) << second.out;
    EXPECT_TRUE(contains(
        second.out, "skipped " + named.string() + ": " + (out / "vp6.avi").string() + " exists\n"));
    for (const std::string& name : names) EXPECT_EQ(inodeOf(out / name), inodes[name]) << name;

    // With --force each is written anew, to the same bytes.
    std::vector<std::string> forced = command;
    forced.push_back("--force");
    const ProgramRun third = corvalin(forced);
    EXPECT_EQ(third.status, 1);
    EXPECT_TRUE(contains(
        third.out, "\nconverted: 9 files\nconverted with a loss: 2 files\nskipped: 0 files\n"));
    EXPECT_EQ(filesBelow(out), names);
    for (const auto& [name, bytes] : expected) {
        EXPECT_NE(inodeOf(out / name), inodes[name]) << name;
        EXPECT_TRUE(fileBytes(out / name) == bytes) << name;
    }

    // Only the files that convert: exit 0.
    const ProgramRun good = corvalin(
        {"convert", "--to", (archive.folder / "good").string(), (archive.root / "2009").string()});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(filesBelow(archive.folder / "good").size(), 5u);
}

// The fake module sends the signal while the second file's second frame is
// read, as a user's Ctrl-C would come in the middle of a conversion.
TEST(BatchConvert, AnInterruptKeepsTheFinishedFilesAndTheNextRunDoesTheRest) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        TempFolder folder;
        const fs::path in = folder / "in";
        const fs::path out = folder / "out";
        fs::create_directories(in / "sub");
        for (const char* name : {"a.flv", "sub/b.flv", "sub/c.flv"}) fs::copy_file(Demo, in / name);
        std::ofstream(in / "sub" / "b.flv.interrupt") << signalNumber;
        const std::vector<std::string> command = {
            "--plugin", FAKE_MODULE_INTERRUPTING, "convert", "--to", out.string(), in.string()};

        const ProgramRun stopped = corvalin(command);
        EXPECT_EQ(stopped.signal, signalNumber) << stopped.out << stopped.err;
        EXPECT_FALSE(fs::exists(in / "sub" / "b.flv.interrupt"));
        EXPECT_EQ(filesBelow(out), std::set<std::string>{"a.avi"}) << "and no temporary file";
        EXPECT_TRUE(contains(stopped.out, "converted " + (in / "a.flv").string() + " -> "));
        EXPECT_TRUE(stopped.out.ends_with(
            "\nfailed: 0 files\ninterrupted at file 2 of 3, " + (in / "sub" / "b.flv").string() +
            ", whose AVI file was not written; the same command again skips the AVI files written "
            "and goes on with the 2 files left\n"))
            << stopped.out;
        EXPECT_TRUE(contains(stopped.out, "converted: 1 file\n"));

        // The fake module serves no sound: each AVI file lacks the MP3 and
        // says so, and the exit status is still 0.
        const ProgramRun rest = corvalin(command);
        EXPECT_EQ(rest.status, 0) << rest.err;
        EXPECT_TRUE(contains(
            rest.out, "converted: 2 files\nconverted with a loss: 2 files\nskipped: 1 file, "))
            << rest.out;
        EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.avi", "sub/b.avi", "sub/c.avi"}));
    }
}

// Thousands of failures must not bury the totals: the summary groups the
// failures by reason, the commonest first, names a few files of each, and
// ends with the counts; an interrupt after failures says they are tried again.
TEST(BatchConvert, TheSummaryGroupsTheFailuresByReasonAndEndsWithTheCounts) {
    TempFolder folder;
    const fs::path in = folder / "in";
    fs::create_directories(in);
    fs::copy_file(Demo, in / "a-good.flv");
    const Bytes h264 = archive_detail::h264File();
    for (const char* name : {"b1.flv", "b2.flv", "b3.flv", "b4.flv", "b5.flv"})
        FlvWriter().raw(h264).writeTo(in / name);
    for (const char* name : {"c1.flv", "c2.flv"}) std::ofstream(in / name) << "<html></html>";
    fs::copy_file(Demo, in / "d-stop.flv");
    fs::copy_file(Demo, in / "e-last.flv");
    std::ofstream(in / "d-stop.flv.interrupt") << SIGINT;
    const auto name = [&](const char* file) { return (in / file).string(); };

    const ProgramRun run = corvalin({"convert", "--to", (folder / "out").string(), in.string()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string summary = run.out.substr(run.out.find("==> summary <==\n"));
    const std::string counts = "converted: 3 files\nskipped: 0 files\nfailed: 7 files\n";
    EXPECT_TRUE(summary.starts_with("==> summary <==\nfailed, by reason:\n  5 files: "
                                    "nothing to convert: its video is H.264 (codec 7), which the "
                                    "plug-in does not serve, and it has no audio\n    " +
                                    name("b1.flv") + "\n    " + name("b2.flv") + "\n    " +
                                    name("b3.flv") + "\n    and 2 more\n  2 files: not opened: ") &&
                summary.ends_with(counts))
        << summary;
    EXPECT_TRUE(contains(
        summary, "\n    " + name("c1.flv") + "\n    " + name("c2.flv") + "\nbytes written: "))
        << summary;
    // Each failure is still told as it comes, on standard error.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 7) << run.err;

    // Stopped after failures, the batch says they will be tried again; the
    // fake module serves the H.264 files, no sound (a-good.avi lacks its
    // MP3), and stops at d-stop.flv.
    const ProgramRun stopped = corvalin({"--plugin", FAKE_MODULE_INTERRUPTING, "convert", "--to",
                                         (folder / "again").string(), in.string()});
    EXPECT_EQ(stopped.signal, SIGINT) << stopped.out << stopped.err;
    EXPECT_TRUE(stopped.out.ends_with(
        "converted: 6 files\nconverted with a loss: 1 file\nskipped: 0 files\nfailed: 2 "
        "files\ninterrupted at file 9 of 10, " +
        name("d-stop.flv") +
        ", whose AVI file was not written; the same command again skips the AVI files written "
        "and goes on with the 2 files left, trying the 2 files that failed again\n"))
        << stopped.out;
}

// Where an AVI file cannot go, the file's line names the path that failed and
// the summary groups the files by the reason alone: a folder of the tree
// that cannot be made (a file has its name), an AVI name taken by a folder.
TEST(BatchConvert, AnOutputThatCannotBeMadeIsTheFilesReason) {
    TempFolder folder;
    const fs::path in = folder / "in";
    const fs::path out = folder / "out";
    fs::create_directories(in / "sub");
    fs::create_directories(out / "c.avi");
    for (const char* name : {"sub/a.flv", "sub/b.flv", "c.flv"}) fs::copy_file(Demo, in / name);
    std::ofstream(out / "sub") << "a file where the tree's folder goes";
    const auto name = [&](const char* file) { return (in / file).string(); };

    const ProgramRun run = corvalin({"convert", "--to", out.string(), in.string()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "corvalin: " + name("c.flv") + ": " + (out / "c.avi").string() +
                           " is a folder; name the file to write\n"
                           "corvalin: " + name("sub/a.flv") + ": cannot make the folder " +
                           (out / "sub").string() + ": File exists\n"
                           "corvalin: " + name("sub/b.flv") + ": cannot make the folder " +
                           (out / "sub").string() + ": File exists\n");
    EXPECT_TRUE(run.out.starts_with("==> summary <==\nfailed, by reason:\n"
                                    "  2 files: cannot make the folder of its AVI file: File "
                                    "exists\n    " +
                                    name("sub/a.flv") + "\n    " + name("sub/b.flv") +
                                    "\n  1 file: the name of its AVI file is taken by a folder\n"
                                    "    " +
                                    name("c.flv") + "\n"))
        << run.out;
}

// kill -9 leaves the temporary file of the AVI file being written: the next
// run in that folder removes it and says so, and leaves alone a temporary
// file whose process still runs, and names that only look like ours.
TEST(BatchConvert, TheNextRunRemovesWhatAKilledRunLeftBehind) {
    TempFolder folder;
    const fs::path in = folder / "in";
    const fs::path out = folder / "out";
    fs::create_directories(in / "sub");
    for (const char* name : {"a.flv", "sub/b.flv", "sub/c.flv"}) fs::copy_file(Demo, in / name);
    std::ofstream(in / "sub" / "b.flv.interrupt") << SIGKILL;
    const std::vector<std::string> command = {"convert", "--to", out.string(), in.string()};
    std::vector<std::string> killed = {"--plugin", FAKE_MODULE_INTERRUPTING};
    killed.insert(killed.end(), command.begin(), command.end());
    const ProgramRun first = corvalin(killed);
    ASSERT_EQ(first.signal, SIGKILL) << first.out << first.err;
    std::set<std::string> left = filesBelow(out);
    ASSERT_EQ(left.size(), 2u);
    const std::string leftover = *left.rbegin();  // sub/.b.avi.corvalin-PROCESS-0.tmp
    EXPECT_TRUE(leftover.starts_with("sub/.b.avi.corvalin-")) << leftover;

    // One of a process that runs (this test's), and one that is not ours.
    const std::string running = "sub/.c.avi.corvalin-" + std::to_string(getpid()) + "-0.tmp";
    for (const std::string& name : {running, std::string("sub/.notes.corvalin-7-x.tmp")})
        std::ofstream(out / name) << "x";
    const ProgramRun next = corvalin(command);
    EXPECT_EQ(next.status, 0) << next.err;
    const std::string process = leftover.substr(20, leftover.find('-', 20) - 20);
    EXPECT_EQ(next.err, "corvalin: removed " + (out / leftover).string() +
                            ", a temporary file that corvalin process " + process +
                            " left behind when it ended before it was done\n");
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.avi", "sub/b.avi", "sub/c.avi", running,
                                                      "sub/.notes.corvalin-7-x.tmp"}));
}

TEST(BatchConvert, TwoInputsForOneOutputAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> files;   // made in the folder
        std::vector<std::string> inputs;  // named on the command line, in the folder
        const char* message;
    };
    const Case cases[] = {
        {"two files of one name",
         {"x/clip.flv", "y/clip.flv"},
         {"x/clip.flv", "y/clip.flv"},
         "would both be written to"},
        {"a folder's file and a file named",
         {"x/clip.flv", "y/clip.flv"},
         {"x", "y/clip.flv"},
         "would both be written to"},
        {"names that differ in case",
         {"x/Clip.flv", "y/clip.FLV"},
         {"x", "y"},
         "differ only in case"},
        {"one folder holding both",
         {"x/clip.flv", "x/clip.FLV"},
         {"x"},
         "would both be written to"},
        {"a name with and without .flv",
         {"x/clip.flv", "y/clip"},
         {"x/clip.flv", "y/clip"},
         "would both be written to"},
        {"an output that is an input",
         {"x/clip.flv", "out/clip.avi"},
         {"x", "out/clip.avi"},
         "which is the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const std::string& file : c.files) {
            fs::create_directories((folder / file).parent_path());
            fs::copy_file(Demo, folder / file);
        }
        std::vector<std::string> command = {"convert", "--to", (folder / "out").string(),
                                            "--force"};
        for (const std::string& input : c.inputs) command.push_back((folder / input).string());
        const std::set<std::string> before = filesBelow(folder.path());
        const ProgramRun run = corvalin(command);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(contains(run.err, "nothing was converted")) << run.err;
        EXPECT_EQ(filesBelow(folder.path()), before) << "nothing made, nothing replaced";
        EXPECT_TRUE(fileBytes(folder / c.files.back()) == fileBytes(Demo));
        EXPECT_EQ(run.out, "");
    }
}

// The same folder named twice, or a folder with one inside it, is one set of
// files: doctor counts each once and convert writes each once, where the
// first path named puts it.
TEST(BatchConvert, AFolderNamedTwiceOrInsideAnotherIsTakenOnce) {
    TempFolder folder;
    const fs::path d = folder / "d";
    fs::create_directories(d / "sub");
    fs::copy_file(Demo, d / "a.flv");
    fs::copy_file(Demo, d / "sub" / "b.flv");
    struct Case {
        const char* what;
        std::vector<fs::path> inputs;
        std::set<std::string> written;
    } const cases[] = {
        {"twice", {d, d}, {"a.avi", "sub/b.avi"}},
        {"a folder and one inside it", {d, d / "sub"}, {"a.avi", "sub/b.avi"}},
        {"the inner one first", {d / "sub", d}, {"b.avi", "a.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> doctor = {"doctor", "--json", "--summary"};
        std::vector<std::string> convert = {"convert", "--to", (folder / c.what).string()};
        for (const fs::path& input : c.inputs) {
            doctor.push_back(input.string());
            convert.push_back(input.string());
        }
        const ProgramRun examined = corvalin(doctor);
        EXPECT_EQ(examined.status, 0) << examined.err;
        const std::vector<std::string> lines = linesOf(examined.out);
        ASSERT_EQ(lines.size(), 3u) << examined.out;
        EXPECT_EQ(json::parse(lines.back())["summary"]["files"], 2);

        const ProgramRun converted = corvalin(convert);
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.err, "");
        EXPECT_TRUE(contains(converted.out, "converted: 2 files\n")) << converted.out;
        EXPECT_EQ(filesBelow(folder / c.what), c.written);
    }
}

// A hard link and a link to a file already taken are each named on a line of
// their own, at their place, and counted in the summary; so are the FLV files
// the walk leaves out by their names. The outputs and the exit status are
// those of the file taken once.
TEST(BatchConvert, NamesOfAFileAlreadyTakenAndFlvFilesOfOtherNamesAreSaid) {
    TempFolder folder;
    const fs::path in = folder / "in";
    fs::create_directory(in);
    fs::copy_file(Demo, in / "a.flv");
    fs::create_hard_link(in / "a.flv", in / "b.flv");
    fs::create_symlink("a.flv", in / "c.flv");
    fs::copy_file(Demo, in / "clip.mp4");
    std::ofstream(in / "notes.txt") << "notes";
    const auto path = [&](const char* name) { return (in / name).string(); };
    const std::string taken = path("b.flv") + ": the same file as " + path("a.flv") +
                              ", taken once\n" + path("c.flv") + ": the same file as " +
                              path("a.flv") + ", taken once\n";
    const std::string leftOut =
        "FLV files left out by their names (not ending in .flv; name one to take it): 1\n  " +
        path("clip.mp4") + "\n";

    const ProgramRun converted =
        corvalin({"convert", "--to", (folder / "out").string(), in.string()});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    EXPECT_TRUE(contains(converted.out, " -> " + (folder / "out" / "a.avi").string() +
                                            " (0.3 MB)\n" + taken + "==> summary <==\n" + leftOut +
                                            "bytes written: "))
        << converted.out;
    EXPECT_TRUE(converted.out.ends_with(
        "converted: 1 file\nskipped: 0 files\nfailed: 0 files\nalso named: 2 names of files "
        "already taken\n"))
        << converted.out;
    EXPECT_EQ(filesBelow(folder / "out"), std::set<std::string>{"a.avi"});

    const ProgramRun examined = corvalin({"doctor", "--summary", in.string()});
    EXPECT_EQ(examined.status, 0) << examined.err;
    EXPECT_TRUE(contains(examined.out, "\n\n" + path("b.flv") + ": the same file as " +
                                           path("a.flv") + ", taken once\n\n" + path("c.flv")))
        << examined.out;
    EXPECT_TRUE(examined.out.ends_with(leftOut + "also named: 2 names of files already taken\n"))
        << examined.out;
    EXPECT_TRUE(contains(examined.out, "\nfiles examined: 1\n")) << examined.out;
    const ProgramRun json = corvalin({"doctor", "--summary", "--json", in.string()});
    EXPECT_EQ(json.err, "corvalin: " + path("b.flv") + ": the same file as " + path("a.flv") +
                            ", taken once\ncorvalin: " + path("c.flv") + ": the same file as " +
                            path("a.flv") + ", taken once\n");
    const std::vector<std::string> lines = linesOf(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(lines[1])["summary"]["namesAlreadyTaken"], 2);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["summary"]["flvFilesLeftOutByName"], 1);
}

// What a program writes to a terminal, run there by the shell; and its exit
// status. columns 0 leaves the terminal's width untold.
std::string onATerminal(const std::string& command, int& status, unsigned short columns = 0) {
    int terminal = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, columns ? &size : nullptr);
    if (child < 0) return "";
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char chunk[4096];
    for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, size_t(got));
    ::close(terminal);
    waitpid(child, &status, 0);
    return shown;
}

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

// corvalin with arguments as words of a shell command, started as runProgram
// starts it (under the emulator where this test runs under one).
std::string shellCommand(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& word : commandFor(Program, arguments))
        command += (command.empty() ? "" : " ") + shellWord(word);
    return command;
}

// The lines the terminal ends up showing: "\r" takes the cursor back to the
// start of its line, which the text after it writes over.
std::vector<std::string> screenLines(const std::string& shown) {
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    for (const char c : shown) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
            column = 0;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// On a terminal, the line names the file and its number, the bytes done of
// the total and the rate.
TEST(BatchConvert, ShowsProgressOnATerminal) {
    TempFolder folder;
    fs::create_directory(folder / "in");
    for (const char* name : {"a.flv", "b.flv", "c.flv"}) fs::copy_file(Demo, folder / "in" / name);
    int status = -1;
    const std::string shown = onATerminal(
        "exec " +
            shellCommand({"convert", "--to", (folder / "out").string(), (folder / "in").string()}),
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    char first[128];
    std::snprintf(first, sizeof first,
                  "\rconverting: 0.0 of %.1f MB (0%%), 0.0 MB/s, file 1 of 3: a.flv",
                  3 * double(fs::file_size(Demo)) / 1e6);
    EXPECT_TRUE(contains(shown, first)) << shown;
    EXPECT_TRUE(contains(shown, " MB/s, file 3 of 3: c.flv")) << shown;
    EXPECT_TRUE(contains(shown, "converted: 3 files")) << shown;
}

// A long name gives up its start, never the file's number, and the line
// stays within 79 columns. With standard output going through tee to the
// same terminal, no line of it lands on the progress line.
TEST(BatchConvert, TheProgressLineKeepsTheFileNumberAndTeeGetsLinesOfItsOwn) {
    TempFolder folder;
    fs::create_directory(folder / "in");
    const std::string longName = "a-" + std::string(100, 'x') + "-the-end.flv";
    for (const std::string& name : {longName, std::string("b.flv"), std::string("c.flv")})
        fs::copy_file(Demo, folder / "in" / name);
    int status = -1;
    const std::string shown = onATerminal(
        shellCommand({"convert", "--to", (folder / "out").string(), (folder / "in").string()}) +
            " | tee " + shellWord((folder / "log").string()),
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;

    std::vector<std::string> drawn;  // each progress line as drawn
    for (size_t at = 0; (at = shown.find("\rconverting: ", at)) != std::string::npos;) {
        const size_t end = shown.find_first_of("\r\n", at + 1);
        drawn.push_back(shown.substr(at + 1, end == std::string::npos ? end : end - at - 1));
        at = end == std::string::npos ? shown.size() : end;
    }
    ASSERT_FALSE(drawn.empty()) << shown;
    for (const std::string& line : drawn) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_TRUE(contains(line, ", file 1 of 3: ...") || contains(line, ", file 2 of 3: ") ||
                    contains(line, ", file 3 of 3: "))
            << line;
    }
    EXPECT_TRUE(drawn.front().ends_with("x-the-end.flv")) << drawn.front();

    std::vector<std::string> converted;
    for (const std::string& line : screenLines(shown))
        if (contains(line, "converted ")) converted.push_back(line);
    ASSERT_EQ(converted.size(), 3u) << shown;
    for (const std::string& line : converted)
        EXPECT_TRUE(line.starts_with("converted " + (folder / "in").string())) << line;
}

// The line fills the terminal's width, less the last column, and a single
// convert shows the batch's line without the file's number, takes it off the
// screen at the end and says what it wrote.
TEST(BatchConvert, TheProgressLineUsesTheTerminalsWidth) {
    TempFolder folder;
    fs::create_directory(folder / "in");
    const std::string longName = "a-" + std::string(150, 'x') + "-the-end.flv";
    fs::copy_file(Demo, folder / "in" / longName);
    int status = -1;
    const std::string shown = onATerminal(
        "exec " +
            shellCommand({"convert", "--to", (folder / "out").string(), (folder / "in").string()}),
        status, 100);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    const size_t at = shown.find("\rconverting: ");
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string line = shown.substr(at + 1, shown.find_first_of("\r\n", at + 1) - at - 1);
    EXPECT_EQ(line.size(), 99u) << line;
    EXPECT_TRUE(line.ends_with("x-the-end.flv")) << line;

    const std::string in = (folder / "in" / longName).string();
    const std::string out = (folder / "single.avi").string();
    const std::string single =
        onATerminal("exec " + shellCommand({"convert", in, out}), status, 120);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << single;
    char first[128];
    std::snprintf(first, sizeof first, "\rconverting: 0.0 of %.1f MB (0%%), 0.0 MB/s, ...",
                  double(fs::file_size(Demo)) / 1e6);
    EXPECT_TRUE(contains(single, first)) << single;
    const std::vector<std::string> screen = screenLines(single);
    ASSERT_FALSE(screen.empty()) << single;
    EXPECT_EQ(
        screen.back(), "converted " + in + " -> " + out + " (" + [&] {
            char size[16];
            std::snprintf(size, sizeof size, "%.1f", double(fs::file_size(out)) / 1e6);
            return std::string(size);
        }() + " MB)");
    for (const std::string& row : screen)
        EXPECT_FALSE(contains(row, "converting: ")) << "the progress line stays on the screen";
}

// Ctrl-C in a single convert is told: OUT was not written, and nothing is
// left; corvalin then ends by the signal.
TEST(BatchConvert, AnInterruptedSingleConvertSaysOutWasNotWritten) {
    TempFolder folder;
    const fs::path in = folder / "in.flv";
    fs::copy_file(Demo, in);
    std::ofstream(in.string() + ".interrupt") << SIGINT;
    const std::string out = (folder / "out.avi").string();
    const ProgramRun run =
        corvalin({"--plugin", FAKE_MODULE_INTERRUPTING, "convert", in.string(), out});
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    EXPECT_EQ(run.err, "corvalin: interrupted: " + out + " was not written\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.names(), std::set<std::string>{"in.flv"});
}

TEST(BatchUsage, HelpAndWrongUse) {
    EXPECT_TRUE(contains(corvalin({"help", "convert"}).out,
                         "corvalin convert [--plugin PATH] --to FOLDER"));
    EXPECT_TRUE(contains(corvalin({"help", "doctor"}).out, "--summary"));
    TempFolder folder;
    const std::string file = (folder / "file.avi").string();
    std::ofstream(file) << "x";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"convert", "--to", (folder / "out").string()}, 2, "convert needs a file or a folder"},
        {{"doctor", "--summary"}, 2, "doctor needs a file or a folder"},
        {{"convert", "--to", "", Demo.string()}, 2, "--to needs the folder"},
        {{"convert", Demo.string(), "--summary"}, 2, "--summary is not an option of convert"},
        {{"doctor", "--to", "x", Demo.string()}, 2, "--to is not an option of doctor"},
        {{"convert", "--to", file, Demo.string()}, 1, "is not a folder"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = corvalin(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
}

}  // namespace
}  // namespace corvalin::test
