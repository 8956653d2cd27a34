// corvalin doctor: what the editor gets from each file, and why anything is
// missing, as a summary and one line per finding, or as JSON; the files of
// the folders named too, and with --summary the totals over all of them.
#include <cmath>
#include <cstdio>

#include "cli/commands/command_list.h"
#include "cli/commands/doctor_summary.h"
#include "cli/commands/examine_file.h"
#include "cli/commands/opening.h"
#include "cli/output/folder_walk.h"
#include "cli/output/json_writer.h"
#include "cli/platform/folders.h"

namespace corvalin {

namespace {

using inspect::Diagnosis;
using inspect::Finding;

// The offset is padded to eight hexadecimal digits and grows beyond them when it must: offset 1234
// is shown as 0x000004d2.
std::string findingLine(const Finding& finding) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%08llx", (unsigned long long)finding.offset);
    return std::string(offset) + ": " + inspect::levelName(finding.level) + " " + finding.id +
           ": " + finding.message + "\n";
}

std::string toText(const Diagnosis& diagnosis) {
    std::string text =
        "video: " + diagnosis.video.text + "\n" + "audio: " + diagnosis.audio.text + "\n";
    // Findings keep the order the diagnosis holds them in; nothing is sorted here.
    for (const Finding& finding : diagnosis.findings) text += findingLine(finding);
    if (diagnosis.findings.empty()) text += "no findings\n";
    return text;
}

// One member of the line: a text, or null where there is none.
void textOrNull(JsonWriter<std::string>& json, const char* name, bool present,
                const std::string& text) {
    json.key(name);
    if (present)
        json.raw(jsonString(text));
    else
        json.null();
}

// The key is written even without a value, so that a reader finds the member in the line either
// way. The callers below take a negative number as absent.
void numberOrNull(JsonWriter<std::string>& json, const char* name, bool present, int value) {
    json.key(name);
    if (present)
        json.number(value);
    else
        json.null();
}

// Counts and offsets as integers, measures as they are. A name the message
// quotes twice holds the last value, in the place of the first.
void writeNumbers(JsonWriter<std::string>& json, const Finding& finding) {
    const auto& numbers = finding.numbers;
    for (size_t i = 0; i < numbers.size(); ++i) {
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; ++j) earlier = numbers[j].first == numbers[i].first;
        if (earlier) continue;
        double value = numbers[i].second;
        // Later entries of the same name overwrite the value, while the key keeps its first place:
        // a=1, b=2, a=3 is written as a 3, then b 2. The check above then skips the second a,
        // which would otherwise repeat the key.
        for (size_t j = i + 1; j < numbers.size(); ++j)
            if (numbers[j].first == numbers[i].first) value = numbers[j].second;
        json.key(numbers[i].first);
        // The limit lies just under 2 to the power 53, up to which a double holds whole numbers
        // exactly, so the cast loses nothing: 30.0 is written as 30, and 29.97 goes to jsonNumber.
        // Infinity passes the first test but not the second, so it is never cast.
        if (value == std::trunc(value) && std::fabs(value) < 9.0e15)
            json.number(int64_t(value));
        else
            json.raw(jsonNumber(value));
    }
}

// The writer appends to line, which is complete JSON only when every object and array opened here
// has been closed again. The order of begin and end calls therefore decides the nesting.
std::string jsonLine(const std::string& path, const Diagnosis& diagnosis) {
    std::string line;
    JsonWriter json(line);
    json.beginObject().key("path").raw(jsonString(path)).key("editor").beginObject();

    const inspect::VideoSummary& v = diagnosis.video;
    json.key("video").beginObject().key("served").boolean(v.served);
    textOrNull(json, "codec", !v.codec.empty(), v.codec);
    numberOrNull(json, "codecId", v.codecId >= 0, v.codecId);
    // For a stream the editor does not get, the measures are left out altogether; codec, number
    // and text remain, since they tell what the stream is and why it is missing.
    if (v.served) {
        textOrNull(json, "fourcc", !v.fourcc.empty(), v.fourcc);
        json.key("width").number(v.width).key("height").number(v.height);
        json.key("frames").number(v.frames);
        json.key("framesPerSecond").raw(jsonNumber(v.framesPerSecond));
        json.key("leadInFrames").number(v.leadInFrames);
        json.key("emptyFramesInserted").number(v.emptyFramesInserted);
        json.key("emptyFramesAt").beginArray();
        for (const int64_t frame : v.emptyFramesAt) json.number(frame);
        json.endArray();
        json.key("largestTimingErrorMs")
            .raw(jsonNumber(inspect::shownTimingErrorMs(v.largestTimingErrorMs)));
    }
    json.key("text").raw(jsonString(v.text)).endObject();

    const inspect::AudioSummary& a = diagnosis.audio;
    json.key("audio").beginObject().key("served").boolean(a.served);
    textOrNull(json, "codec", !a.codec.empty(), a.codec);
    numberOrNull(json, "soundFormat", a.soundFormat >= 0, a.soundFormat);
    if (a.served) {
        json.key("sampleRate").number(a.sampleRate).key("channels").number(a.channels);
        // A size of 0 leaves the member out, unlike the codec fields, which turn to null.
        if (a.bitsPerSample) json.key("bitsPerSample").number(a.bitsPerSample);
        json.key("samples").number(a.samples).key("silentSamples").number(a.silentSamples);
        json.key("seconds").raw(jsonNumber(a.seconds));
    }
    json.key("text").raw(jsonString(a.text)).endObject();
    // Closes "editor", so that "findings" becomes its sibling in the outer object.
    json.endObject();

    json.key("findings").beginArray();
    for (const Finding& finding : diagnosis.findings) {
        json.beginObject().key("offset").number(finding.offset);
        json.key("level").raw(jsonString(inspect::levelName(finding.level)));
        json.key("id").raw(jsonString(finding.id));
        json.key("message").raw(jsonString(finding.message));
        if (!finding.property.empty()) json.key("property").raw(jsonString(finding.property));
        // The numbers become members of the finding object itself, beside offset, level, id,
        // message and property. A number with one of those names would give the object the same
        // key twice.
        writeNumbers(json, finding);
        json.endObject();
    }
    json.endArray().endObject();
    return line + "\n";
}

}  // namespace

// Works through the files one at a time. A failure sets status and is never taken back, but it
// does not stop the files that follow.
int runDoctor(const Arguments& arguments) {
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    // The whole list is settled before the first file is examined, because the headings depend on
    // how many files there are.
    const FoundFiles found =
        findFlvFiles(arguments.files, platform::listFolder,
                     [&host](const std::string& path) { return host.matchesSignature(path); });
    DoctorSummary summary;
    int status = ExitSuccess;
    for (const WalkNote& note : found.unreadable) {
        complain(note.path + ": cannot read the folder: " + note.reason);
        summary.addUnreadableFolder(note.path, note.reason);
        status = ExitFailure;
    }
    for (const std::string& link : found.linksNotFollowed)
        complain(link + ": a link to a folder, not followed");
    if (found.files.empty()) complain("no FLV files (names ending in .flv) in the folders given");

    // Only text output for several files, or for a folder, gets headings; one file named by itself
    // prints a bare block.
    const bool headed = (found.files.size() > 1 || found.anyFolder) && !arguments.json;
    // The names of files already taken, each at its place: a line of its own
    // among the blocks, or on standard error beside the JSON lines.
    size_t nameTaken = 0;
    // Puts an empty line between blocks but none ahead of the first.
    bool anyBlock = false;
    // Tells the notes that belong ahead of file number before. nameTaken moves on across calls, so
    // each note is told once, which needs namesTaken sorted by its before field. A note with
    // before 2 comes out just ahead of files[2].
    auto tellNamesTaken = [&](size_t before) {
        for (; nameTaken < found.namesTaken.size() && found.namesTaken[nameTaken].before <= before;
             ++nameTaken) {
            const std::string text = found.namesTaken[nameTaken].text();
            if (arguments.json) {
                complain(text);
                continue;
            }
            writeOut(std::string(anyBlock ? "\n" : "") + text + "\n");
            anyBlock = true;
        }
    };
    for (size_t i = 0; i < found.files.size(); ++i) {
        tellNamesTaken(i);
        const std::string& path = found.files[i].path;
        // Said as every command says it, besides the finding.
        if (std::optional<std::string> unreadable = whyUnreadable(path))
            complain(path + ": " + *unreadable);
        const Diagnosis diagnosis = examineFile(host, path, arguments.decode);
        if (arguments.json)
            writeOut(jsonLine(path, diagnosis));
        else
            writeOut((headed ? std::string(anyBlock ? "\n" : "") + "==> " + path + " <==\n" : "") +
                     toText(diagnosis));
        anyBlock = true;
        // Flushed for each file, so that its block is out before the breaches told below, and a
        // long run shows its results as they come.
        std::fflush(stdout);
        // Findings that hasError does not count leave the exit status alone; a breach of the
        // protocol fails the run whatever the findings are.
        if (diagnosis.hasError()) status = ExitFailure;
        if (reportBreaches(host, path)) status = ExitFailure;
        if (arguments.summary) summary.add(path, diagnosis);
    }
    // Notes placed after the last file are not reached by the loop and are told here.
    tellNamesTaken(found.files.size());
    // In JSON the totals are one more line, an object whose only member is "summary", where the
    // lines of files start with "path". In text they are a last block under a heading of their
    // own, even when a single file was examined.
    if (arguments.summary) {
        if (arguments.json) {
            std::string line;
            JsonWriter json(line);
            json.beginObject().key("summary").beginObject();
            summary.writeJsonMembers(json);
            json.key("namesAlreadyTaken").number(found.namesTaken.size());
            json.key("flvFilesLeftOutByName").number(found.flvNamedOtherwise.size());
            json.endObject().endObject();
            writeOut(line + "\n");
        } else {
            writeOut(std::string(anyBlock ? "\n" : "") + "==> summary <==\n" + summary.text() +
                     flvNamedOtherwiseText(found) + namesTakenText(found));
        }
    }
    return status;
}

}  // namespace corvalin
