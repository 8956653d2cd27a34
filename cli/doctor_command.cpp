// corvalin doctor: what the editor gets from each file, and why anything is
// missing, as a summary and one line per finding, or as JSON; the files of
// the folders named too, and with --summary the totals over all of them.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/doctor.h"
#include "cli/doctor_summary.h"
#include "cli/folder_walk.h"
#include "cli/json_line.h"

namespace corvalin {

namespace {

using json = nlohmann::ordered_json;
using inspect::Diagnosis;
using inspect::Finding;

// The offset is padded to eight hex digits, so 13 gives 0x0000000d. An offset past 4 GiB simply
// takes more digits; even sixteen of them fit the buffer.
std::string findingLine(const Finding& finding) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%08llx", (unsigned long long)finding.offset);
    return std::string(offset) + ": " + inspect::levelName(finding.level) + " " + finding.id +
           ": " + finding.message + "\n";
}

// Both stream lines are written whether or not the stream is served, and the findings keep the
// order the diagnosis has them in.
std::string toText(const Diagnosis& diagnosis) {
    std::string text =
        "video: " + diagnosis.video.text + "\n" + "audio: " + diagnosis.audio.text + "\n";
    for (const Finding& finding : diagnosis.findings) text += findingLine(finding);
    if (diagnosis.findings.empty()) text += "no findings\n";
    return text;
}

// The value is built before the test, even when null is returned, so the expression passed must be
// valid in both cases. A codecId of -1 becomes null, while 0 stays 0.
json orNull(bool present, json value) { return present ? std::move(value) : json(nullptr); }

// ordered_json writes keys in the order they are added, so moving a line here changes the output.
json toJson(const std::string& path, const Diagnosis& diagnosis) {
    const inspect::VideoSummary& v = diagnosis.video;
    json video = {{"served", v.served},
                  {"codec", orNull(!v.codec.empty(), v.codec)},
                  {"codecId", orNull(v.codecId >= 0, v.codecId)}};
    // A stream that is not served has no measures at all, rather than zeros that could be taken
    // for real ones. Whoever reads the JSON has to look at "served" first.
    if (v.served) {
        video["fourcc"] = orNull(!v.fourcc.empty(), v.fourcc);
        video["width"] = v.width;
        video["height"] = v.height;
        video["frames"] = v.frames;
        video["framesPerSecond"] = v.framesPerSecond;
        video["leadInFrames"] = v.leadInFrames;
        video["emptyFramesInserted"] = v.emptyFramesInserted;
        video["emptyFramesAt"] = v.emptyFramesAt;
        video["largestTimingErrorMs"] = v.largestTimingErrorMs;
    }
    video["text"] = v.text;

    const inspect::AudioSummary& a = diagnosis.audio;
    json audio = {{"served", a.served},
                  {"codec", orNull(!a.codec.empty(), a.codec)},
                  {"soundFormat", orNull(a.soundFormat >= 0, a.soundFormat)}};
    if (a.served) {
        audio["sampleRate"] = a.sampleRate;
        audio["channels"] = a.channels;
        // Left out when it is 0, unlike the codec fields, which are written as null.
        if (a.bitsPerSample) audio["bitsPerSample"] = a.bitsPerSample;
        audio["samples"] = a.samples;
        audio["silentSamples"] = a.silentSamples;
        audio["seconds"] = a.seconds;
    }
    audio["text"] = a.text;

    json findings = json::array();
    for (const Finding& finding : diagnosis.findings) {
        // Each inner pair starts with a string, which is what makes the library build an object
        // from these braces and not an array.
        json one = {{"offset", finding.offset},
                    {"level", inspect::levelName(finding.level)},
                    {"id", finding.id},
                    {"message", finding.message}};
        if (!finding.property.empty()) one["property"] = finding.property;
        // Counts and offsets as integers, measures as they are.
        for (const auto& [name, value] : finding.numbers) {
            // The limit lies just under 2^53 (9007199254740992), up to which a double holds every
            // whole number exactly, so the cast loses nothing. 40.0 is written as 40 and 33.4
            // stays 33.4; infinity equals its own trunc but fails the limit, and NaN fails the
            // first test.
            if (value == std::trunc(value) && std::fabs(value) < 9.0e15)
                one[name] = int64_t(value);
            else
                one[name] = value;
        }
        findings.push_back(std::move(one));
    }
    return {{"path", path},
            {"editor", {{"video", std::move(video)}, {"audio", std::move(audio)}}},
            {"findings", std::move(findings)}};
}

}  // namespace

// One loaded plug-in serves all the files. The status starts as success and can only turn to
// failure, so a later good file does not hide an earlier bad one.
int runDoctor(const Arguments& arguments) {
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    const FoundFiles found = findFlvFiles(arguments.files);
    DoctorSummary summary;
    int status = ExitSuccess;
    for (const WalkNote& note : found.unreadable) {
        complain(note.path + ": cannot read the folder: " + note.reason);
        summary.addUnreadableFolder(note.path, note.reason);
        status = ExitFailure;
    }
    // A link passed over is mentioned but leaves the exit status as it is.
    for (const std::string& link : found.linksNotFollowed)
        complain(link + ": a link to a folder, not followed");
    if (found.files.empty()) complain("no FLV files (names ending in .flv) in the folders given");

    // One file named directly prints without a heading; a folder gets headings even if it holds a
    // single file, since the user did not name that file. JSON lines carry the path themselves.
    const bool headed = (found.files.size() > 1 || found.anyFolder) && !arguments.json;
    for (size_t i = 0; i < found.files.size(); ++i) {
        const std::string& path = found.files[i].path;
        const Diagnosis diagnosis = examineFile(host, path, arguments.decode);
        if (arguments.json)
            writeOut(jsonLine(toJson(path, diagnosis)));
        else
            writeOut((headed ? std::string(i ? "\n" : "") + "==> " + path + " <==\n" : "") +
                     toText(diagnosis));
        // Flushed after each file, so that results show as a long run goes on and those already
        // made are out before the next file is opened.
        std::fflush(stdout);
        if (diagnosis.hasError()) status = ExitFailure;
        // A test of its own, not joined to the one above with ||, which would skip the report of
        // breaches for a file that already has an error.
        if (reportBreaches(host, path)) status = ExitFailure;
        if (arguments.summary) summary.add(path, diagnosis);
    }
    if (arguments.summary) {
        if (arguments.json)
            writeOut(jsonLine(json{{"summary", summary.toJson()}}));
        else
            writeOut(std::string(found.files.empty() ? "" : "\n") + "==> summary <==\n" +
                     summary.text());
    }
    return status;
}

}  // namespace corvalin
