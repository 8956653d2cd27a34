// corvalin's commands run in this process with memory running out at each
// allocation they make in turn, one run per allocation. Whatever they were
// doing, each must end with its message and exit status 1, or as if nothing
// had failed: never an abort, never a line cut short, never an output file
// half-written or a temporary file left behind. The watch replaces operator
// new for the whole program, so the loaded module's allocations fail too;
// what the plug-in makes of those is its own to answer for (an input file
// that does not open, a source it does not offer), so there only the end of
// the program is checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/commands/command_list.h"
#include "cli/host/error_recorder.h"
#include "cli/output/messages.h"
#include "cli/run_program.h"
#include "support/allocation_watch.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;

// What a run printed, what it left in the output folder, and how it ended.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;  // the output folder: name, bytes
    uint64_t allocations = 0;
    bool failed = false;
    bool failedInModule = false;
};

// A stream of the process's own, pointed at a temporary file for one run.
class Redirected {
public:
    Redirected(std::FILE* stream, int descriptor)
        : stream_(stream), descriptor_(descriptor), sink_(std::tmpfile()) {
        std::fflush(stream_);
        saved_ = dup(descriptor_);
        dup2(fileno(sink_), descriptor_);
    }
    // Puts the stream back and gives what went to it.
    std::string restore() {
        std::fflush(stream_);
        dup2(saved_, descriptor_);
        close(saved_);
        std::string text;
        std::rewind(sink_);
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink_)) > 0;)
            text.append(chunk, got);
        std::fclose(sink_);
        return text;
    }

private:
    std::FILE* stream_;
    int descriptor_;
    std::FILE* sink_;
    int saved_ = -1;
};

// The batch's summary says how long it took, which no two runs share: the
// line's number is taken out.
std::string withoutTime(std::string text) {
    const size_t line = text.find("\ntime: ");
    if (line == std::string::npos) return text;
    const size_t start = line + std::strlen("\ntime: ");
    text.erase(start, text.find(" s\n", start) - start);
    return text;
}

// The words with FILE, SECOND and OUT put in, run with the k-th allocation
// failing (none for k = 0); the output folder is emptied afterwards.
Outcome run(std::vector<std::string> words, const fs::path& file, const fs::path& second,
            const fs::path& out, uint64_t k) {
    words.insert(words.begin(), {"--plugin", CORVALIN_MODULE_PATH});
    for (std::string& word : words) {
        if (word == "FILE") word = file.string();
        if (word == "SECOND") word = second.string();
        if (word.starts_with("OUT")) word = out.string() + word.substr(3);
    }
    Outcome outcome;
    Redirected standardOutput(stdout, STDOUT_FILENO);
    Redirected standardError(stderr, STDERR_FILENO);
    AllocationWatch::start();
    AllocationWatch::failAt(k);
    outcome.status = runCommandLine(words);
    outcome.allocations = AllocationWatch::allocations();
    outcome.failed = AllocationWatch::failed();
    outcome.failedInModule = AllocationWatch::failedWithin("Corvalin.vdplugin");
    AllocationWatch::stop();
    outcome.out = withoutTime(standardOutput.restore());
    outcome.err = standardError.restore();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file())
            outcome.files[fs::relative(entry.path(), out).string()] = readWholeFile(entry.path());
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) fs::remove_all(entry);
    return outcome;
}

// Pictures at 25 fps that start 200 ms after the sound, MP3 sound that
// pauses for 870 ms: the plug-in serves a lead-in of empty frames and a run
// of silent frames.
Bytes fileWithLeadInAndSilence() {
    FlvWriter w;
    w.header();
    const Bytes frame = mp3Frame(MpegVersion::Mpeg1, 128, 44100);
    auto sound = [&](uint32_t at, int frames) {
        Bytes body;
        for (int f = 0; f < frames; ++f) body.insert(body.end(), frame.begin(), frame.end());
        w.audioTag(at, audioFlags(2, 3, true, true), body);
    };
    sound(0, 5);
    for (int i = 0; i < 50; ++i) {
        const uint32_t at = 200 + uint32_t(i) * 40;
        w.videoTag(at, videoFlags(i % 10 == 0 ? 1 : 2, 2), h263Picture(320, 240, 40));
        if (i == 25) sound(at, 20);
    }
    return w.bytes();
}

// The names in the output folder, for messages: a file's bytes would drown them.
std::string namesOf(const std::map<std::string, std::string>& files) {
    std::string names;
    for (const auto& [name, bytes] : files)
        names += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    return names.empty() ? " none" : names;
}

// No name in the output folder but those the command writes: no temporary
// file is left behind.
void expectNoOtherFiles(const Outcome& outcome, const Outcome& normal) {
    for (const auto& [name, bytes] : outcome.files)
        EXPECT_TRUE(normal.files.contains(name)) << "left behind: " << name;
}

// The command's output files: those of the run without a failure, or none.
// A batch keeps the files it finished, each whole.
void expectFilesWholeOrNone(const Outcome& outcome, const Outcome& normal, bool inParts) {
    for (const auto& [name, bytes] : outcome.files) {
        if (normal.files.contains(name)) {
            EXPECT_TRUE(bytes == normal.files.at(name)) << name << " is written half";
        }
    }
    if (!inParts && !outcome.files.empty()) {
        EXPECT_EQ(outcome.files.size(), normal.files.size())
            << "written:" << namesOf(outcome.files);
    }
}

struct CommandCase {
    const char* name;
    std::vector<std::string> words;
    // Printed or written in parts, each finished on its own: the files of a
    // batch, corvalin's version before the module's.
    bool inParts = false;
};

TEST(OutOfMemory, EveryAllocationOfEveryCommandCanFail) {
    const TempFile file(fileWithLeadInAndSilence());
    const TempFile second(fileWithLeadInAndSilence());
    const TempFolder out;
    const CommandCase cases[] = {
        {"--version", {"--version"}, true},
        {"index --json", {"index", "--json", "--no-report", "FILE"}},
        {"index --json with the report", {"index", "--json", "FILE"}},
        {"index", {"index", "--no-report", "FILE"}},
        {"check of two files", {"check", "--no-report", "FILE", "SECOND"}, true},
        {"info of two files", {"info", "FILE", "SECOND"}, true},
        {"doctor --json --summary", {"doctor", "--json", "--summary", "FILE", "SECOND"}, true},
        {"doctor --summary", {"doctor", "--summary", "FILE", "SECOND"}, true},
        {"extract of both streams",
         {"extract", "FILE", "--audio", "OUT/a.mp3", "--video", "OUT/v.raw"}},
        {"convert", {"convert", "FILE", "OUT/a.avi"}},
        {"convert --to", {"convert", "--to", "OUT", "FILE", "SECOND"}, true},
        {"decode", {"decode", "FILE"}},
        {"frame", {"frame", "FILE", "--number", "3", "-o", "OUT/f.png"}},
        {"sheet", {"sheet", "FILE", "-o", "OUT/s.png"}},
        {"doctor --decode", {"doctor", "--decode", "FILE"}},
    };
    const std::string message = std::string("corvalin: ") + OutOfMemoryMessage + "\n";
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome normal = run(c.words, file.path(), second.path(), out.path(), 0);
        ASSERT_EQ(normal.status, 0) << normal.err;
        ASSERT_GT(normal.allocations, 10u) << "the watch sees too little to prove anything";
        int said = 0;
        for (uint64_t k = 1; k <= normal.allocations; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " +
                         std::to_string(normal.allocations));
            const Outcome outcome = run(c.words, file.path(), second.path(), out.path(), k);
            ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.err;
            // Every line printed is whole, and no temporary file is left.
            EXPECT_TRUE(outcome.out.empty() || outcome.out.back() == '\n') << outcome.out;
            expectNoOtherFiles(outcome, normal);
            if (!outcome.failed || outcome.failedInModule) continue;
            // Memory ran out in corvalin's own code: the run goes on as if
            // nothing had failed, or it says so, having printed only what
            // it printed without the failure, up to a file's end at most,
            // and written no output file but whole ones.
            expectFilesWholeOrNone(outcome, normal, c.inParts);
            if (outcome.status == 0) {
                EXPECT_EQ(outcome.out, normal.out);
                EXPECT_EQ(outcome.err, normal.err);
                EXPECT_TRUE(outcome.files == normal.files) << "written:" << namesOf(outcome.files);
                continue;
            }
            ++said;
            EXPECT_TRUE(outcome.err.ends_with(message)) << outcome.err;
            EXPECT_TRUE(normal.out.starts_with(outcome.out)) << outcome.out;
            if (!c.inParts) {
                EXPECT_EQ(outcome.out, "");
                EXPECT_TRUE(outcome.files.empty()) << "written:" << namesOf(outcome.files);
            }
        }
        EXPECT_GT(said, 0);
    }
}

// The plug-in reports what it could not do through the host's error
// callback; memory that runs out in the callback must not be thrown back
// into the plug-in, which has no way to pass it on, but reach the host as
// memory running out once the plug-in has returned.
TEST(OutOfMemory, TheErrorCallbackThrowsNothingIntoThePlugIn) {
    ErrorRecorder recorder;
    AllocationWatch::start();
    AllocationWatch::failAt(1);
    EXPECT_NO_THROW(recorder.setError("Unable to open file \"%ls\".", L"missing.flv"));
    AllocationWatch::stop();
    EXPECT_TRUE(AllocationWatch::failed());
    EXPECT_TRUE(recorder.ranOutOfMemory());
    recorder.clear();
    recorder.setError("Unable to open file \"%ls\".", L"missing.flv");
    EXPECT_FALSE(recorder.ranOutOfMemory());
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0], "Unable to open file \"missing.flv\".");
}

}  // namespace
}  // namespace corvalin::test
