// corvalin convert --to FOLDER PATH...: every FLV file of the paths named
// into an AVI file of its own under FOLDER, in the folders it was found in.
// The module is loaded once, and each file is opened, converted and closed
// in turn, so that memory is that of the largest file and the list of files.
// A file that cannot be converted is told with its reason and the batch goes
// on; an AVI file that exists is left alone, so that a batch run again after
// an interrupt converts only what is left.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "cli/commands/command_list.h"
#include "cli/commands/convert_batch.h"
#include "cli/commands/convert_file.h"
#include "cli/commands/opening.h"
#include "cli/output/failure.h"
#include "cli/output/first_files.h"
#include "cli/output/folder_walk.h"
#include "cli/output/output_file.h"
#include "cli/output/progress_line.h"
#include "cli/platform/file_info.h"
#include "cli/platform/folders.h"
#include "cli/platform/interrupts.h"
#include "cli/platform/names.h"
#include "cli/platform/paths.h"

namespace corvalin {

namespace {

using Clock = std::chrono::steady_clock;

struct Planned {
    const FoundFile* input;
    std::string out;
    uint64_t bytes;  // of the input, for the progress line
};

// The AVI name of a path below the folder it was found in: its ".flv"
// replaced, or ".avi" added to a file named directly by another name.
std::string aviPathFor(const std::string& relative) {
    std::string name = hasFlvName(relative) ? relative.substr(0, relative.size() - 4) : relative;
    name += ".avi";
    std::replace(name.begin(), name.end(), '/', platform::pathSeparator());
    return name;
}

// The folder part of a path, without its final separator; "" for none.
std::string folderOf(const std::string& path) {
    const size_t cut = platform::lastSeparator(path);
    if (cut == std::string::npos || cut == 0) return std::string();
    // "C:" keeps its colon.
    return path[cut] == ':' ? path.substr(0, cut + 1) : path.substr(0, cut);
}

std::string plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Each file found with the path of its AVI file under target; a file named
// directly goes straight into the folder.
std::vector<Planned> planFor(const FoundFiles& found, const std::string& target) {
    std::vector<Planned> plan;
    for (const FoundFile& file : found.files) {
        const std::optional<platform::FileState> state = platform::fileState(file.path);
        const uint64_t bytes = state ? state->size : 0;
        plan.push_back({&file, platform::joinPath(target, aviPathFor(file.relative)), bytes});
    }
    return plan;
}

// The folders that could not be read, the links not followed, and that no
// file was found, on standard error.
void tellWalkNotes(const FoundFiles& found) {
    for (const WalkNote& note : found.unreadable)
        complain(note.path + ": cannot read the folder: " + note.reason);
    for (const std::string& link : found.linksNotFollowed)
        complain(link + ": a link to a folder, not followed");
    if (found.files.empty()) complain("no FLV files (names ending in .flv) in the folders given");
}

// Two inputs that would be written to one AVI file, also to names that differ
// only in case: Windows, and file systems elsewhere that ignore case (FAT and
// exFAT drives, NTFS, shares), take those for one file, and the second input
// would be counted as skipped. Refused everywhere, so that a batch does the
// same on every system and on every drive; and so is an output that is one of
// the inputs. True when there is none.
bool refuseClashes(const std::vector<Planned>& plan) {
    std::map<std::string, size_t> byName;
    size_t clashes = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        const auto [place, fresh] = byName.emplace(platform::caseFolded(plan[i].out), i);
        if (fresh) continue;
        ++clashes;
        const Planned& first = plan[place->second];
        if (first.out == plan[i].out)
            complain(first.input->path + " and " + plan[i].input->path +
                     " would both be written to " + plan[i].out);
        else
            complain(first.input->path + " and " + plan[i].input->path + " would be written to " +
                     first.out + " and " + plan[i].out +
                     ", names that differ only in case, which Windows and other file systems "
                     "that ignore case take for one file");
    }
    // An output that is one of the inputs, which --force would write over
    // before it is read.
    std::map<std::pair<uint64_t, uint64_t>, const Planned*> inputs;
    for (const Planned& planned : plan)
        if (const std::optional<platform::FileIdentity> identity =
                platform::fileIdentity(planned.input->path))
            inputs.emplace(std::make_pair(identity->volume, identity->file), &planned);
    for (const Planned& planned : plan) {
        const std::optional<platform::FileIdentity> identity = platform::fileIdentity(planned.out);
        if (!identity) continue;
        const auto input = inputs.find({identity->volume, identity->file});
        if (input == inputs.end()) continue;
        ++clashes;
        complain(planned.input->path + " would be written to " + planned.out +
                 ", which is the input " + input->second->input->path);
    }
    if (clashes == 0) return true;
    complain("nothing was converted: rename the inputs, or convert them to other folders");
    return false;
}

// The files that failed, or lost, for one reason, in the order they came.
struct ReasonGroup {
    std::string kind;  // the reason without the names of the files
    FirstFiles files;
};

class ReasonGroups {
public:
    void add(const std::string& path, const std::string& kind) {
        const auto [place, fresh] = index_.emplace(kind, groups_.size());
        if (fresh) groups_.push_back({kind, {}});
        groups_[place->second].files.add(path);
    }
    bool empty() const { return groups_.empty(); }

    // title, then each reason, the commonest first, with its first few files
    // and how many more.
    std::string text(const std::string& title) const {
        if (groups_.empty()) return "";
        std::vector<const ReasonGroup*> groups;
        for (const ReasonGroup& group : groups_) groups.push_back(&group);
        std::stable_sort(groups.begin(), groups.end(),
                         [](const ReasonGroup* a, const ReasonGroup* b) {
                             return a->files.count() > b->files.count();
                         });
        std::string text = title + "\n";
        for (const ReasonGroup* group : groups)
            text += "  " + plural(group->files.count(), "file", "files") + ": " + group->kind +
                    "\n" + group->files.text("    ");
        return text;
    }

private:
    std::vector<ReasonGroup> groups_;
    std::map<std::string, size_t> index_;  // kind: index in groups_
};

struct Tally {
    uint64_t converted = 0;
    uint64_t convertedWithLoss = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;
    ReasonGroups failures;
    ReasonGroups losses;
    uint64_t bytesWritten = 0;
    std::vector<WalkNote> unreadable;
    // The number of the file an interrupt stopped at, from 0, or nothing.
    std::optional<size_t> stoppedAt;
};

// What became of one file of the batch.
struct FileOutcome {
    enum class Result { Converted, Skipped, Failed, Interrupted };
    Result result = Result::Failed;
    // Converted: what was written and lost; Failed: why, and its kind.
    ConversionOutcome conversion;
};

// One planned file: skipped where its AVI file exists (unless force), refused
// where its AVI file's name cannot be written, or converted. Nothing is told
// of it yet.
FileOutcome convertPlanned(PluginHost& host, const Planned& planned, bool force,
                           std::vector<std::string>& madeFolders, ProgressLine& progress) {
    using Result = FileOutcome::Result;
    FileOutcome outcome;
    const std::string& in = planned.input->path;
    if (!force && platform::pathExists(planned.out) && !platform::isFolder(planned.out)) {
        outcome.result = Result::Skipped;
        return outcome;
    }
    if (std::optional<std::string> refused = outputRefusal(in, planned.out, /*replace=*/true)) {
        outcome.conversion.failure = Failure::sentence(planned.out, *refused);
        outcome.conversion.kind = platform::isFolder(planned.out)
                                      ? "the name of its AVI file is taken by a folder"
                                      : *refused;
        return outcome;
    }
    platform::FolderFailure folder;
    if (!platform::makeFolders(folderOf(planned.out), madeFolders, folder)) {
        outcome.conversion.failure = Failure::sentence(
            folder.folder, "cannot make the folder " + folder.folder + ": " + folder.reason);
        outcome.conversion.kind = "cannot make the folder of its AVI file: " + folder.reason;
        return outcome;
    }
    outcome.conversion = convertFile(host, in, planned.out, &progress);
    switch (outcome.conversion.result) {
        case ConversionResult::Converted:
            outcome.result = Result::Converted;
            break;
        case ConversionResult::Interrupted:
            outcome.result = Result::Interrupted;
            break;
        case ConversionResult::Failed:
            outcome.result = Result::Failed;
            break;
    }
    return outcome;
}

// Tells what became of the file and counts it.
void take(Tally& tally, const Planned& planned, const FileOutcome& outcome) {
    const std::string& in = planned.input->path;
    const ConversionOutcome& conversion = outcome.conversion;
    switch (outcome.result) {
        case FileOutcome::Result::Skipped:
            ++tally.skipped;
            writeOut("skipped " + in + ": " + planned.out + " exists\n");
            break;
        case FileOutcome::Result::Converted: {
            ++tally.converted;
            tally.bytesWritten += conversion.bytesWritten;
            if (!conversion.losses.empty()) ++tally.convertedWithLoss;
            // A file that loses twice alike is counted once there.
            std::set<std::string> kinds;
            for (const Loss& loss : conversion.losses)
                if (kinds.insert(loss.kind).second) tally.losses.add(in, loss.kind);
            writeOut(conversion.line);
            break;
        }
        case FileOutcome::Result::Failed:
            // The plug-in's message comes as it gave it, after the file it is about.
            tellAbout(conversion.failure, in);
            ++tally.failed;
            tally.failures.add(in, conversion.kind);
            break;
        case FileOutcome::Result::Interrupted:
            break;
    }
}

// The failures by reason, the commonest first, each with its first few
// files; then the folders not read; and the counts last, where they stay on
// the screen however many files failed.
std::string summaryText(const Tally& tally, const std::vector<Planned>& plan,
                        const FoundFiles& found, double seconds) {
    std::string text = "==> summary <==\n";
    text += tally.failures.text("failed, by reason:");
    text += tally.losses.text("converted with a loss, by reason:");
    text += flvNamedOtherwiseText(found);
    if (!tally.unreadable.empty()) {
        text += "folders that could not be read: " + std::to_string(tally.unreadable.size()) + "\n";
        for (const WalkNote& note : tally.unreadable)
            text += "  " + note.path + ": " + note.reason + "\n";
    }
    text += "bytes written: " + std::to_string(tally.bytesWritten) + " (" +
            megabytes(tally.bytesWritten) + " MB)\n";
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    text += std::string("time: ") + time + "\n";
    text += "converted: " + plural(tally.converted, "file", "files") + "\n";
    if (tally.convertedWithLoss)
        text += "converted with a loss: " + plural(tally.convertedWithLoss, "file", "files") + "\n";
    text += "skipped: " + plural(tally.skipped, "file", "files");
    text += tally.skipped ? ", whose AVI file exists (--force replaces it)\n" : "\n";
    text += "failed: " + plural(tally.failed, "file", "files") + "\n";
    text += namesTakenText(found);
    if (tally.stoppedAt) {
        // Run again, the batch skips what is written and takes up the rest,
        // which may fail as the files before did.
        const size_t at = *tally.stoppedAt;
        const size_t left = plan.size() - at;
        text += "interrupted at file " + std::to_string(at + 1) + " of " +
                std::to_string(plan.size()) + ", " + plan[at].input->path +
                ", whose AVI file was not written; the same command again skips the AVI files "
                "written and goes on with the " +
                plural(left, "file", "files") + " left";
        if (tally.failed)
            text += ", trying the " + plural(tally.failed, "file", "files") + " that failed again";
        text += "\n";
    }
    return text;
}

}  // namespace

int runBatchConvert(const Arguments& arguments) {
    const Clock::time_point start = Clock::now();
    const std::string& target = *arguments.toFolder;
    if (platform::pathExists(target) && !platform::isFolder(target)) {
        complain(target + " is not a folder; --to names the folder to write the AVI files in");
        return ExitFailure;
    }
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;
    const FoundFiles found =
        findFlvFiles(arguments.files, platform::listFolder,
                     [&host](const std::string& path) { return host.matchesSignature(path); });
    Tally tally;
    tally.unreadable = found.unreadable;
    tellWalkNotes(found);

    const std::vector<Planned> plan = planFor(found, target);
    if (!refuseClashes(plan)) return ExitFailure;
    uint64_t totalBytes = 0;
    for (const Planned& planned : plan) totalBytes += planned.bytes;

    // From here an interrupt stops the batch between two chunks, so that the
    // summary can say where.
    platform::deferInterrupts();
    std::vector<std::string> madeFolders;
    {
        ProgressLine progress("converting", totalBytes);
        uint64_t doneBytes = 0;
        // The names of files already taken, each at its place among the lines.
        size_t nameTaken = 0;
        auto tellNamesTaken = [&](size_t before) {
            for (; nameTaken < found.namesTaken.size() &&
                   found.namesTaken[nameTaken].before <= before;
                 ++nameTaken)
                writeOut(found.namesTaken[nameTaken].text() + "\n");
        };
        for (size_t i = 0; i < plan.size(); ++i) {
            if (platform::interruptReceived()) {
                tally.stoppedAt = i;
                break;
            }
            tellNamesTaken(i);
            const Planned& planned = plan[i];
            progress.setFile(i + 1, plan.size(), planned.input->relative);
            const FileOutcome outcome =
                convertPlanned(host, planned, arguments.force, madeFolders, progress);
            if (outcome.result == FileOutcome::Result::Interrupted) {
                tally.stoppedAt = i;
                break;
            }
            take(tally, planned, outcome);
            std::fflush(stdout);
            doneBytes += planned.bytes;
            progress.reach(doneBytes);
        }
        if (!tally.stoppedAt) tellNamesTaken(plan.size());
        progress.clear();
    }
    // The folders made for files that were not written go again, deepest first.
    for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
        platform::removeEmptyFolder(*folder);

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writeOut(summaryText(tally, plan, found, seconds));
    std::fflush(stdout);
    if (tally.stoppedAt) platform::endAsInterrupted();
    return tally.failed == 0 && tally.unreadable.empty() ? ExitSuccess : ExitFailure;
}

}  // namespace corvalin
