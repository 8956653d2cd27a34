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
#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string Program = CORVALIN_PROGRAM;
const fs::path Demo = fs::path(CORVALIN_SOURCE_DIR) / "samples" / "demo.flv";

ProgramRun corvalin(const std::vector<std::string>& arguments) {
    return runProgram(Program, arguments);
}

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
    EXPECT_TRUE(
        summary.starts_with("==> summary <==\n"
                            "files examined: 10\n"
                            "  video and audio: 5\n"
                            "  video only: 2\n"
                            "  audio only: 1\n"
                            "  nothing: 2\n"
                            "files with each finding:\n"
                            "  error "))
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
    const fs::path named = archive.root / "2009" / "vp6.flv";  // straight into the folder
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
            converted.push_back(line.substr(0, line.rfind(" (")));
    EXPECT_EQ(converted, expectedLines);
    const std::string h264 = (archive.root / "damaged" / "h264.flv").string();
    const std::string notFlv = (archive.root / "damaged" / "not-flv.flv").string();
    const std::string summary = first.out.substr(first.out.find("==> summary <==\n"));
    EXPECT_TRUE(
        summary.starts_with("==> summary <==\n"
                            "converted: 9 files\n"
                            "skipped: 0 files\n"
                            "failed: 2 files\n"
                            "  " +
                            h264 + ": nothing to convert: "))
        << summary;
    EXPECT_TRUE(contains(summary, "\n  " + notFlv + ": ")) << summary;
    EXPECT_TRUE(contains(summary, "do not match the signature")) << summary;
    EXPECT_TRUE(contains(summary, "\nbytes written: ")) << summary;
    EXPECT_TRUE(contains(summary, "\ntime: ")) << summary;
    EXPECT_TRUE(contains(first.err, "corvalin: " + h264 + ": nothing to convert: ")) << first.err;
    if (archive.locked) {
        EXPECT_TRUE(contains(first.err, "locked: cannot read the folder: Permission denied"));
        EXPECT_TRUE(contains(summary, "folders that could not be read: 1\n"));
    }

    // Again: every AVI file is there and stays as it was.
    std::map<std::string, ino_t> inodes;
    for (const std::string& name : names) inodes[name] = inodeOf(out / name);
    const ProgramRun second = corvalin(command);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(contains(second.out, "==> summary <==\nconverted: 0 files\nskipped: 9 files, "))
        << second.out;
    EXPECT_TRUE(contains(
        second.out, "skipped " + named.string() + ": " + (out / "vp6.avi").string() + " exists\n"));
    for (const std::string& name : names) EXPECT_EQ(inodeOf(out / name), inodes[name]) << name;

    // With --force each is written anew, to the same bytes.
    std::vector<std::string> forced = command;
    forced.push_back("--force");
    const ProgramRun third = corvalin(forced);
    EXPECT_EQ(third.status, 1);
    EXPECT_TRUE(contains(third.out, "==> summary <==\nconverted: 9 files\nskipped: 0 files\n"));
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
        EXPECT_TRUE(contains(stopped.out,
                             "\ninterrupted at file 2 of 3, " + (in / "sub" / "b.flv").string() +
                                 ", whose AVI file was not written; the same command again "
                                 "converts the 2 files left\n"))
            << stopped.out;
        EXPECT_TRUE(contains(stopped.out, "converted: 1 file\n"));

        const ProgramRun rest = corvalin(command);
        EXPECT_EQ(rest.status, 0) << rest.err;
        EXPECT_TRUE(contains(rest.out, "converted: 2 files\nskipped: 1 file, ")) << rest.out;
        EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.avi", "sub/b.avi", "sub/c.avi"}));
    }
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

// On a terminal, the line names the file and its number, the bytes done of
// the total and the rate.
TEST(BatchConvert, ShowsProgressOnATerminal) {
    TempFolder folder;
    fs::create_directory(folder / "in");
    for (const char* name : {"a.flv", "b.flv", "c.flv"}) fs::copy_file(Demo, folder / "in" / name);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(Program.c_str(), Program.c_str(), "convert", "--to", (folder / "out").c_str(),
              (folder / "in").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char chunk[4096];
    for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, size_t(got));
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    char first[128];
    std::snprintf(first, sizeof first,
                  "\rconverting: 0.0 of %.1f MB (0%%), 0.0 MB/s, file 1 of 3: a.flv",
                  3 * double(fs::file_size(Demo)) / 1e6);
    EXPECT_TRUE(contains(shown, first)) << shown;
    EXPECT_TRUE(contains(shown, " MB/s, file 3 of 3: c.flv")) << shown;
    EXPECT_TRUE(contains(shown, "converted: 3 files")) << shown;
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
        {{"convert", "--to", (folder / "out").string()}, 2, "convert needs a file"},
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
