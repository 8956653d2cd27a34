// The file's structure: its header, cut-short tags, damaged tag headers and
// the tags found again after them, trailing bytes, tags of no known type,
// empty tags and previous-tag sizes.
#include <algorithm>
#include <cmath>

#include "inspect/diagnoser.h"

namespace corvalin::inspect {

namespace {
// A tag that claims more than this many times the data of the largest tag
// before it is taken for a damaged size.
constexpr uint32_t ImplausibleClaim = 16;
}  // namespace

void Diagnoser::header() {
    if (walk_.headerCut) {
        add(0, Level::Error, ids::Truncated,
            printed("the file ends after %llu bytes, inside its 9-byte header; the editor "
                    "gets nothing from it",
                    (unsigned long long)walk_.fileSize));
        return;
    }
    const uint32_t dataOffset = walk_.dataOffset;
    if (dataOffset != f::FileHeaderSize) {
        const uint64_t first = uint64_t(dataOffset) + f::PreviousTagSizeBytes;
        // Read from the wrong place, the bytes of real tags can pass for
        // tags of other types: it is the video and audio that count.
        const bool lost = walk_.video.tags == 0 && walk_.audio.tags == 0 && walk_.tagAtThirteen;
        std::string message = printed(
            "the header's data offset is %u, not 9: the editor looks for the first tag at %s",
            dataOffset, hex(first).c_str());
        if (first > walk_.fileSize) message += ", past the end of the file";
        message += lost ? ", and finds no video or audio tags; a tag begins at 0xd, where a data "
                          "offset of 9 would put it"
                        : "";
        add(f::DataOffsetField, lost ? Level::Error : Level::Warning, ids::DataOffset, message)
            .numbers = {{"dataOffset", dataOffset}};
    }
    const bool saysVideo = walk_.headerFlags & 0x01;
    const bool saysAudio = walk_.headerFlags & 0x04;
    const bool hasVideo = walk_.video.tags > 0;
    const bool hasAudio = walk_.audio.tags > 0;
    if (saysVideo != hasVideo || saysAudio != hasAudio) {
        std::string message = "the header's flags say the file has ";
        message += saysVideo && saysAudio ? "video and audio"
                   : saysVideo            ? "video and no audio"
                   : saysAudio            ? "audio and no video"
                                          : "neither video nor audio";
        message += ", but its tags hold ";
        message += hasVideo && hasAudio ? "both"
                   : hasVideo           ? "video only"
                   : hasAudio           ? "audio only"
                                        : "neither";
        message += "; the editor goes by the tags";
        add(4, Level::Warning, ids::HeaderFlags, message).numbers = {{"flags", walk_.headerFlags}};
    }
}

void Diagnoser::structure() {
    if (!walk_.readable)
        add(walk_.endOfTags, Level::Error, ids::ReadError,
            "the file could not be read to its end; nothing after this point was checked");
    tagsFoundAgain();
    if (walk_.truncated && walk_.damagedHeader)
        damagedTag();
    else if (walk_.truncated)
        cutShort(walk_.truncatedOffset, walk_.fileSize - walk_.truncatedOffset,
                 walk_.truncatedDataSize, walk_.truncatedType);
    if (walk_.prevTagSizes.count) {
        add(walk_.prevTagSizes.firstOffset, Level::Warning, ids::PrevTagSize,
            printed("%s with the tag before; the first says %u where the tag "
                    "before is %u bytes (the editor does not read them, other tools may stop "
                    "there)",
                    plural(walk_.prevTagSizes.count, "previous-tag size disagrees",
                           "previous-tag sizes disagree")
                        .c_str(),
                    walk_.firstPrevTagSize, walk_.firstPrevTagExpected))
            .numbers = {{"count", double(walk_.prevTagSizes.count)},
                        {"stated", walk_.firstPrevTagSize},
                        {"expected", walk_.firstPrevTagExpected}};
    }
    if (walk_.lastTrailerMissing)
        add(walk_.endOfTags, Level::Info, ids::PrevTagSize,
            "the last tag has no previous-tag size after it; the editor does not need it");
    if (walk_.unknownTags.count) {
        const uint8_t type = walk_.firstUnknownType;
        const uint8_t base = type & 0x1F;
        const bool encrypted =
            (type & 0x20) && (base == f::TagTypeAudio || base == f::TagTypeVideo);
        std::string message = plural(walk_.unknownTags.count, "tag", "tags") +
                              printed(" of no known type (the first is type %u", type);
        message += encrypted ? printed(", %s marked as encrypted)",
                                       base == f::TagTypeVideo ? "video" : "audio")
                             : ")";
        message += encrypted ? "; the editor skips them and gets none of their data"
                             : "; the editor skips them";
        add(walk_.unknownTags.firstOffset, encrypted ? Level::Error : Level::Warning,
            ids::UnknownTag, message)
            .numbers = {{"count", double(walk_.unknownTags.count)}, {"type", type}};
    }
    // Bytes after the last whole tag that are neither zero padding nor a
    // cut-off previous-tag size are the head of a tag that the file cuts
    // off.
    const bool partialTrailer = walk_.trailingOffset == walk_.endOfTags;
    if (walk_.trailingBytes && !walk_.trailingZeros && !partialTrailer) {
        cutShort(walk_.trailingOffset, walk_.trailingBytes, 0, 0);
    } else if (walk_.trailingBytes) {
        std::string message =
            plural(walk_.trailingBytes, "byte", "bytes") + " after the last whole tag " +
            (walk_.trailingZeros ? "are all zero; the editor ignores them"
                                 : "are the start of a previous-tag size that the file cuts "
                                   "off; the editor does not need it");
        add(walk_.trailingOffset, Level::Warning, ids::TrailingBytes, message).numbers = {
            {"bytes", double(walk_.trailingBytes)}};
    }
    emptyTags(walk_.video, "video", "which the editor skips",
              "which it shows as repeats of the frame before");
    emptyTags(walk_.audio, "audio", "which the editor skips", "which add no sound");
    commandFrames();
    if (walk_.extendedTimestamps.count)
        add(walk_.extendedTimestamps.firstOffset, Level::Info, ids::ExtendedTimestamp,
            plural(walk_.extendedTimestamps.count, "tag has a timestamp", "tags have timestamps") +
                " past 2^24 ms (4 h 39 min) that need the timestamp extension byte; the "
                "plug-in reads it, some older tools do not")
            .numbers = {{"count", double(walk_.extendedTimestamps.count)}};
}

// What the header at offset says it is, for a message about its damage.
std::string Diagnoser::damagedHeaderText(uint8_t type, uint32_t dataSize) const {
    const char* kind = type == f::TagTypeVideo    ? "video "
                       : type == f::TagTypeAudio  ? "audio "
                       : type == f::TagTypeScript ? "script "
                                                  : nullptr;
    if (kind)
        return printed("the header of this %stag is damaged: it claims %u data bytes", kind,
                       dataSize);
    return printed("this tag header is damaged: it says type %u and %u data bytes", type, dataSize);
}

// The walk went back to the last confirmed tag and found the tags again
// further on, as the plug-in does: the first place, and all of them.
void Diagnoser::tagsFoundAgain() {
    const std::vector<TagsFoundAgain>& places = walk_.tagsFoundAgain;
    if (places.empty()) return;
    uint64_t bytes = 0, tags = 0;
    bool exact = true;
    for (const TagsFoundAgain& place : places) {
        bytes += place.foundAt - place.damagedAt;
        tags += std::max<uint64_t>(place.tagsLost, 1);
        exact = exact && place.tagsLostExact;
    }
    const TagsFoundAgain& first = places.front();
    const uint64_t passed = first.foundAt - first.damagedAt;
    const uint64_t lost = std::max<uint64_t>(first.tagsLost, 1);
    std::string message = damagedHeaderText(first.damagedType, first.damagedDataSize);
    if (first.tagsLostExact && first.tagsLost == 1)
        message += printed(", where the tag holds %llu",
                           (unsigned long long)(first.damagedTagBytes - f::TagOverhead));
    message += printed(
        "; the editor finds the tags again at %s, %llu bytes on, and loses %s%s",
        hex(first.foundAt).c_str(), (unsigned long long)passed,
        first.tagsLostExact ? "" : "at least ",
        (lost == 1 && first.tagsLostExact ? std::string("this tag") : plural(lost, "tag", "tags"))
            .c_str());
    if (places.size() > 1)
        message += printed("; %zu places in all, %llu bytes passed over and %s%s lost",
                           places.size(), (unsigned long long)bytes, exact ? "" : "at least ",
                           plural(tags, "tag", "tags").c_str());
    add(first.damagedAt, Level::Error, ids::TagsFoundAgain, message).numbers = {
        {"foundAt", double(first.foundAt)},  {"bytesPassed", double(passed)},
        {"tagsLost", double(lost)},          {"places", double(places.size())},
        {"bytesPassedInAll", double(bytes)}, {"tagsLostInAll", double(tags)}};
}

// The walk stopped at a tag that claims more than the file holds, no
// confirmed tag follows, and yet the file ends with a whole tag after the
// damage: a damaged header, and what the editor loses is in the file.
void Diagnoser::damagedTag() {
    const uint64_t at = walk_.damagedAt;
    const uint64_t lost = walk_.fileSize - at;
    std::string message = damagedHeaderText(walk_.damagedType, walk_.damagedDataSize);
    message += walk_.lastWholeTag == at
                   ? printed(
                         ", but the previous-tag size at the end of the file shows the tag "
                         "whole there, %llu bytes long",
                         (unsigned long long)lost)
                   : printed(
                         ", but the previous-tag size at the end of the file shows whole "
                         "tags up to it from %s on",
                         hex(walk_.lastWholeTag).c_str());
    message += printed(
        "; the file is not cut short, and the editor gets none of the %llu bytes "
        "from here to its end",
        (unsigned long long)lost);
    add(at, Level::Error, ids::DamagedTag, message).numbers = {
        {"dataSize", walk_.damagedDataSize},
        {"lastWholeTag", double(walk_.lastWholeTag)},
        {"bytesLost", double(lost)}};
}

// The file ends inside the tag at offset, of which available bytes are
// there; dataSize is what its header claims, or 0 when the header itself
// is cut.
void Diagnoser::cutShort(uint64_t offset, uint64_t available, uint32_t dataSize, uint8_t type) {
    const uint64_t tagBytes =
        dataSize ? uint64_t(f::TagOverhead) + dataSize : uint64_t(f::TagHeaderSize) + 1;
    uint64_t lost = tagBytes > available ? tagBytes - available : 1;
    bool atLeast = true;
    // A claim far beyond every tag before it is more likely a damaged size
    // than a tag that large: it says nothing of how much is missing.
    const uint32_t largest = walk_.largestDataSize;
    bool known = !largest || dataSize / ImplausibleClaim <= largest;
    if (const Amf0Value* size = metaNumber("filesize");
        size && size->number > double(walk_.fileSize) && size->number < 1e15) {
        lost = uint64_t(size->number) - walk_.fileSize;
        atLeast = false;
        known = true;
    }
    const char* kind = type == f::TagTypeVideo    ? "video "
                       : type == f::TagTypeAudio  ? "audio "
                       : type == f::TagTypeScript ? "script "
                                                  : "";
    // Of a cut tag the header is always there; the claim and what is
    // left are both counted in data bytes.
    const uint64_t dataInFile = available > f::TagHeaderSize ? available - f::TagHeaderSize : 0;
    std::string message =
        !dataSize ? printed(
                        "the file is cut short inside a tag header: it holds only %llu of "
                        "the header's %u bytes",
                        (unsigned long long)available, unsigned(f::TagHeaderSize))
        : known ? printed(
                      "the file is cut short: this %stag claims %u data bytes, but the "
                      "file holds only %llu of them",
                      kind, dataSize, (unsigned long long)dataInFile)
                : printed(
                      "the file is cut short, or this tag's size is damaged: this %stag "
                      "claims %u data bytes, more than %u times the largest tag before it "
                      "(%u data bytes), and the file holds only %llu of them",
                      kind, dataSize, unsigned(ImplausibleClaim), largest,
                      (unsigned long long)dataInFile);
    message += known ? printed("; the tag and everything after it are missing (%s%llu bytes",
                               atLeast ? "at least " : "", (unsigned long long)lost)
                     : std::string(
                           "; the tag and everything after it are missing (how many "
                           "bytes is not known");
    const double seconds = secondsLost(offset, lost, atLeast);
    message += seconds >= 0 ? printed(", about %.1f s", seconds) : std::string(", time unknown");
    message += ")";
    cut_ = true;
    Finding& finding = add(offset, Level::Error, ids::Truncated, message);
    finding.numbers = {{"dataSize", dataSize},
                       {"bytesInFile", double(available)},
                       {"dataBytesInFile", double(dataSize ? dataInFile : 0)}};
    if (known) finding.numbers.emplace_back("bytesLost", double(lost));
    if (seconds >= 0) finding.numbers.emplace_back(number::SecondsLost, seconds);
}

// The time that the bytes lost at offset held: those bytes at the data
// rate of the video and audio tags before the cut, over the time they cover
// without their jumps and never more than their timestamps span, so that a
// broken timestamp cannot make a few lost kilobytes days. onMetaData's
// duration past the last timestamp is more exact where the timestamps
// before the cut run steadily and that rate makes it plausible (within a
// factor of 2), or where the file's size is not known. Bytes known only
// from the cut tag's own claim are one tag, whatever its size: at that rate
// a broken 16 MB claim after a few frames would be minutes. -1 where
// nothing is plausible.
double Diagnoser::secondsLost(uint64_t offset, uint64_t lost, bool atLeast) const {
    const StreamFacts& video = walk_.video;
    const StreamFacts& audio = walk_.audio;
    const uint64_t firstTag = video.tags && audio.tags
                                  ? std::min(video.firstOffset, audio.firstOffset)
                              : video.tags ? video.firstOffset
                                           : audio.firstOffset;
    double atRate = -1;
    const double covered = double(std::max(video.steadyMs, audio.steadyMs));
    if (!atLeast && covered > 0 && offset > firstTag) {
        const double spanned = double(highestTimestamp()) - double(lowestFirstTimestamp());
        const double seconds = (std::min(covered, spanned) + videoStepMs()) / 1000;
        atRate = double(lost) * seconds / double(offset - firstTag);
    }
    const bool steady = !video.jumps.count && !audio.jumps.count && !video.decreasing.count &&
                        !audio.decreasing.count;
    const double before = double(highestTimestamp()) / 1000.0;
    const Amf0Value* total = metaNumber("duration");
    if (!steady || !total || !(total->number > before) || total->number > 1e9) return atRate;
    const double rest = total->number - before;
    return atRate < 0 || (rest <= 2 * atRate && 2 * rest >= atRate) ? rest : atRate;
}

void Diagnoser::emptyTags(const StreamFacts& stream, const char* kind, const char* skipped,
                          const char* flagsOnly) {
    const uint64_t total = stream.noData.count + stream.flagsOnly.count;
    if (!total) return;
    std::vector<std::string> parts;
    if (stream.noData.count)
        parts.push_back(printed("%llu with no data at all, %s",
                                (unsigned long long)stream.noData.count, skipped));
    if (stream.flagsOnly.count)
        parts.push_back(printed("%llu with the flags byte alone, %s",
                                (unsigned long long)stream.flagsOnly.count, flagsOnly));
    std::string message = plural(total, kind, kind) + (total == 1 ? " tag has" : " tags have") +
                          " no payload: " + parts[0];
    if (parts.size() > 1) message += "; " + parts[1];
    const uint64_t first = stream.noData.count && stream.flagsOnly.count
                               ? std::min(stream.noData.firstOffset, stream.flagsOnly.firstOffset)
                           : stream.noData.count ? stream.noData.firstOffset
                                                 : stream.flagsOnly.firstOffset;
    add(first, Level::Warning, ids::EmptyTags, message).numbers = {
        {"noData", double(stream.noData.count)}, {"flagsOnly", double(stream.flagsOnly.count)}};
}

// Streaming servers mark seeks with video info or command frames: a byte or
// two of command, not a picture. The plug-in serves each as an empty frame.
void Diagnoser::commandFrames() {
    const Occurrence& command = walk_.video.commandFrames;
    if (!command.count || !editor_.video) return;
    add(command.firstOffset, Level::Info, ids::CommandFrames,
        command.count == 1
            ? std::string("1 video tag is a command frame, not a picture; the editor gets it as "
                          "an empty frame")
            : printed("%llu video tags are command frames, not pictures; the editor gets each "
                      "as an empty frame",
                      (unsigned long long)command.count))
        .numbers = {{"count", double(command.count)}};
}

}  // namespace corvalin::inspect
