/*
 * Gathers the diagnoses of many files into totals and gives them as text or as JSON. Each call of
 * add sorts one file by the streams the editor gets, by its findings and by the time it loses. The
 * output methods only read what add and addUnreadableFolder stored. Both forms take their lists
 * from findingCounts and mostLost, which sort afresh on each call, so text and JSON agree in
 * order.
 */
#include "doctor_summary.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "cli/output/json_writer.h"
#include "inspect/finding_ids.h"

namespace corvalin {

namespace {

// The findings that quote time lost, by the number that holds it.
struct LossNumber {
    const char* id;
    const char* number;
    // Which streams the lost time is taken from. A row may name both, and the same seconds then
    // count once for sound and once for picture.
    bool sound;
    bool picture;
};
constexpr LossNumber LossNumbers[] = {
    // Everything after the cut is missing, of every stream.
    {inspect::ids::Truncated, inspect::number::SecondsLost, true, true},
    {inspect::ids::Mp3BytesLost, inspect::number::Seconds, true, false},
};

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", value);
    return text;
}

std::string lostText(const TimeLost& lost) {
    return seconds(lost.sound) + " of sound, " + seconds(lost.picture) + " of picture";
}

// Seconds as JSON: to the millisecond, which is all the timestamps hold.
double rounded(double value) { return double(int64_t(value * 1000 + 0.5)) / 1000; }

}  // namespace

// A truncated file that lost 12.5 seconds and has only its video served gives 12.5 of picture and
// 0 of sound.
TimeLost timeLost(const inspect::Diagnosis& diagnosis) {
    TimeLost lost;
    for (const inspect::Finding& finding : diagnosis.findings) {
        for (const LossNumber& loss : LossNumbers) {
            if (finding.id != loss.id) continue;
            // Time is lost only from a stream the editor gets; one that is not served at all is
            // counted elsewhere, not as seconds.
            const bool sound = loss.sound && diagnosis.audio.served;
            const bool picture = loss.picture && diagnosis.video.served;
            // Skipped before the test for a missing time, so that a finding about an unserved
            // stream does not make the loss unknown.
            if (!sound && !picture) continue;
            bool timed = false;
            for (const auto& [name, value] : finding.numbers) {
                // Written as a negation so that NaN is turned away along with negative values. A
                // finding with no other time then counts as unknown.
                if (name != loss.number || !(value >= 0)) continue;
                timed = true;
                if (sound) lost.sound += value;
                if (picture) lost.picture += value;
            }
            // Marks the result as incomplete without discarding the seconds other findings gave.
            if (!timed) lost.unknown = true;
        }
    }
    return lost;
}

void DoctorSummary::add(const std::string& path, const inspect::Diagnosis& diagnosis) {
    ++files_;
    const bool video = diagnosis.video.served;
    const bool audio = diagnosis.audio.served;
    // Files with both streams are the normal case and are only counted; the other three groups
    // also record the path, so that the summary can name files.
    if (video && audio)
        ++videoAndAudio_;
    else
        (video ? videoOnly_ : audio ? audioOnly_ : nothing_).add(path);
    // A file counts once for each pair of level and id, however often the finding occurs in it:
    // ten equal warnings add one file. The same id at two levels counts under both.
    std::set<std::pair<inspect::Level, std::string>> seen;
    for (const inspect::Finding& finding : diagnosis.findings)
        if (seen.insert({finding.level, finding.id}).second)
            findings_[{finding.level, finding.id}].add(path);
    // These totals count damaged pictures and sound frames, not files, so here every finding is
    // added up, repeated ones too.
    for (const inspect::Finding& finding : diagnosis.findings)
        for (const auto& [name, value] : finding.numbers) {
            if (finding.id == inspect::ids::PictureDamaged && name == inspect::number::Pictures)
                damagedPictures_ += uint64_t(value);
            if (finding.id == inspect::ids::SoundDamaged && name == inspect::number::Frames)
                damagedSoundFrames_ += uint64_t(value);
        }
    const TimeLost lost = timeLost(diagnosis);
    lost_.sound += lost.sound;
    lost_.picture += lost.picture;
    // A file with an unknown loss is kept out of the ranking, where its known part could mislead,
    // yet its known seconds are already in the totals above.
    if (lost.unknown)
        filesLossUnknown_.add(path);
    else if (lost.total() > 0)
        filesWithLoss_.push_back({path, lost});
}

void DoctorSummary::addUnreadableFolder(const std::string& path, const std::string& reason) {
    unreadable_.emplace_back(path, reason);
}

std::vector<DoctorSummary::FindingCount> DoctorSummary::findingCounts() const {
    std::vector<FindingCount> counts;
    // Each entry points into findings_ instead of copying the files, so the result must not
    // outlive the summary or be kept across a change to it.
    for (const auto& [key, files] : findings_) counts.push_back({key.first, key.second, &files});
    // The higher level comes first, then the finding in more files, then the id in alphabetical
    // order. The id settles ties, so that equal runs print equal lists.
    std::sort(counts.begin(), counts.end(), [](const FindingCount& a, const FindingCount& b) {
        if (a.level != b.level) return a.level > b.level;
        if (a.files->count() != b.files->count()) return a.files->count() > b.files->count();
        return a.id < b.id;
    });
    return counts;
}

std::vector<DoctorSummary::LostIn> DoctorSummary::mostLost() const {
    // Works on a copy, as the stored list stays in the order of examination. The stable sort keeps
    // that order among files that lost equally much, which also decides who is cut off at
    // MostLostShown.
    std::vector<LostIn> most = filesWithLoss_;
    std::stable_sort(most.begin(), most.end(), [](const LostIn& a, const LostIn& b) {
        return a.lost.total() > b.lost.total();
    });
    if (most.size() > MostLostShown) most.resize(MostLostShown);
    return most;
}

std::string DoctorSummary::text() const {
    auto line = [](const std::string& name, uint64_t count) {
        return name + ": " + std::to_string(count) + "\n";
    };
    // The count covers all files of the group, while the lines under it are whatever FirstFiles
    // gives for them.
    auto named = [&line](const std::string& name, const FirstFiles& files,
                         const std::string& indent) {
        return line(name, files.count()) + files.text(indent);
    };
    std::string text = line("files examined", files_);
    text += line("  video and audio", videoAndAudio_);
    text += named("  video only", videoOnly_, "    ");
    text += named("  audio only", audioOnly_, "    ");
    text += named("  nothing", nothing_, "    ");
    const std::vector<FindingCount> counts = findingCounts();
    text += counts.empty() ? "findings: none\n" : "files with each finding:\n";
    for (const FindingCount& count : counts)
        text += named(std::string("  ") + inspect::levelName(count.level) + " " + count.id,
                      *count.files, "    ");
    text += "lost of the streams the editor gets, where doctor can tell: " + lostText(lost_) + "\n";
    if (filesLossUnknown_.count())
        text += named("files that lose a time doctor cannot tell", filesLossUnknown_, "  ");
    // Both counts appear as soon as one is above zero, as in "2 pictures, 0 sound frames".
    if (damagedPictures_ || damagedSoundFrames_)
        text += "rejected or concealed by the decoders: " + std::to_string(damagedPictures_) +
                (damagedPictures_ == 1 ? " picture, " : " pictures, ") +
                std::to_string(damagedSoundFrames_) +
                (damagedSoundFrames_ == 1 ? " sound frame\n" : " sound frames\n");
    const std::vector<LostIn> most = mostLost();
    if (!most.empty()) {
        text += "the files with the most lost:\n";
        for (const LostIn& one : most) text += "  " + one.path + ": " + lostText(one.lost) + "\n";
    }
    if (!unreadable_.empty()) {
        text += line("folders that could not be read", unreadable_.size());
        for (const auto& [path, reason] : unreadable_) text += "  " + path + ": " + reason + "\n";
    }
    return text;
}

std::string DoctorSummary::jsonText() const {
    std::string text;
    JsonWriter json(text);
    json.beginObject();
    writeJsonMembers(json);
    json.endObject();
    return text;
}

// Writes members only: the caller opens and closes the object around them. That lets jsonText wrap
// them alone and runDoctor add its own counts of names after them.
void DoctorSummary::writeJsonMembers(JsonWriter<std::string>& json) const {
    json.key("files").number(files_);
    json.key("editorGets").beginObject();
    json.key("videoAndAudio").number(videoAndAudio_).key("videoOnly").number(videoOnly_.count());
    json.key("audioOnly").number(audioOnly_.count()).key("nothing").number(nothing_.count());
    json.endObject();
    json.key("findings").beginArray();
    for (const FindingCount& count : findingCounts()) {
        json.beginObject().key("level").raw(jsonString(inspect::levelName(count.level)));
        json.key("id").raw(jsonString(count.id)).key("files").number(count.files->count());
        json.endObject();
    }
    json.endArray();
    json.key("secondsLost").beginObject();
    // Sums are kept in full and rounded only here, so that rounding errors do not pile up over
    // many files: 1.23456 is written as 1.235.
    json.key("sound").raw(jsonNumber(rounded(lost_.sound)));
    json.key("picture").raw(jsonNumber(rounded(lost_.picture))).endObject();
    json.key("filesLossUnknown").number(filesLossUnknown_.count());
    json.key("damaged").beginObject();
    json.key("pictures").number(damagedPictures_).key("soundFrames").number(damagedSoundFrames_);
    json.endObject();
    json.key("mostLost").beginArray();
    // These seconds are rounded one by one, so they need not add up exactly to the rounded totals,
    // even when every file is listed.
    for (const LostIn& one : mostLost()) {
        json.beginObject().key("path").raw(jsonString(one.path));
        json.key("soundSeconds").raw(jsonNumber(rounded(one.lost.sound)));
        json.key("pictureSeconds").raw(jsonNumber(rounded(one.lost.picture))).endObject();
    }
    json.endArray();
    json.key("foldersNotRead").beginArray();
    for (const auto& [path, reason] : unreadable_) {
        json.beginObject().key("path").raw(jsonString(path));
        json.key("reason").raw(jsonString(reason)).endObject();
    }
    json.endArray();
}

}  // namespace corvalin
