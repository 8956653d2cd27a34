/*
 * Three comparisons take the record that open produced, walk the same file bytes again with
 * inspect::walkFlv, and return the disagreements they find as sentences. Each makes its own walk
 * and leaves the record unchanged, so they can run in any order. Tags are matched by place and
 * time, MP3 frames by start and length, and silence by a plan made from doctor's walk with the
 * record's frame rate and sync limit. An empty result also comes back where a comparison does not
 * apply, for instance when the walk is not readable, so it does not prove that anything was
 * compared.
 */
#include "crosscheck/cross_checks.h"

#include <algorithm>

#include "analysis/flv_format.h"
#include "codec/mpeg_audio_frame.h"
#include "inspect/flv_walk.h"
#include "inspect/sync_plan.h"

namespace corvalin {

namespace {

constexpr uint8_t SoundFormatsKnown[] = {0, 1, 2, 4, 5, 6, 7, 8, 11};  // those open decides on

// A video entry's bytes begin after its tag's header and flags byte, and the
// codec's skip bytes but for a command frame; tags begin at least 16 bytes
// apart, so the stretch names one tag.
bool madeFrom(const TagEntry& entry, uint64_t tag) {
    // The payload may start right at first or up to Vp6AlphaSkipBytes later. Testing the lower
    // bound before subtracting keeps the unsigned difference from wrapping.
    const uint64_t first = tag + flv::TagHeadRead;
    return entry.payloadOffset >= first && entry.payloadOffset - first <= flv::Vp6AlphaSkipBytes;
}

}  // namespace

std::vector<std::string> tagsAgainstDoctor(const FlvFileData& record, const uint8_t* bytes,
                                           size_t size) {
    std::vector<std::string> failures;
    inspect::MemorySource source(bytes, size);
    const inspect::FileWalk walk = inspect::walkFlv(source);
    if (!walk.readable || !walk.signature) return failures;
    // The timing analysis may have put empty frames between the scanned ones.
    std::vector<TagEntry> scanned;
    // An entry is dropped only when its offset and its size and flags are both zero; doctor's
    // index has no counterpart for such inserted frames, and keeping them would shift the pairs
    // below.
    for (const TagEntry& entry : record.videoTags)
        if (entry.payloadOffset != 0 || entry.sizeAndFlags != 0) scanned.push_back(entry);
    if (walk.videoIndex.size() != scanned.size())
        failures.push_back("doctor keeps " + std::to_string(walk.videoIndex.size()) +
                           " video tags, the plug-in " + std::to_string(scanned.size()));
    // Runs to the end of the shorter list, so that after a difference in number the place where
    // the lists part is still named.
    for (size_t i = 0; i < walk.videoIndex.size() && i < scanned.size(); ++i) {
        const inspect::VideoTagFacts& tag = walk.videoIndex[i];
        if (!madeFrom(scanned[i], tag.offset) || scanned[i].timestamp != tag.timestamp) {
            failures.push_back("doctor's video tag " + std::to_string(i) + " at " +
                               std::to_string(tag.offset) + " is not the plug-in's");
            // One tag missing on either side puts all later pairs out of step, so only the first
            // mismatch is reported.
            break;
        }
    }
    // Audio tags are compared by number and total payload bytes only, not one by one.
    if (walk.audio.tags != record.audioTags.size() || walk.audio.payloadBytes != record.audioBytes)
        failures.push_back("doctor keeps " + std::to_string(walk.audio.tags) + " audio tags of " +
                           std::to_string(walk.audio.payloadBytes) + " bytes, the plug-in " +
                           std::to_string(record.audioTags.size()) + " of " +
                           std::to_string(record.audioBytes));
    return failures;
}

std::vector<std::string> mp3AgainstDoctor(const FlvFileData& record, const uint8_t* bytes,
                                          size_t size) {
    std::vector<std::string> failures;
    if (record.audioCodec != AudioMp3) return failures;
    inspect::MemorySource source(bytes, size);
    std::vector<inspect::Mp3FrameAt> doctorFrames;
    const inspect::FileWalk walk = inspect::walkFlv(source, &doctorFrames);
    if (!walk.readable) return failures;

    // The whole list: each frame where the plug-in finds it, and its length.
    std::vector<inspect::Mp3FrameAt> pluginFrames;
    // Counts frames that end beyond their own tag's payload: in a tag of 100 bytes, a frame of 20
    // at offset 90 ends at 110 and counts, while one of 10 ends at 100 and does not. The cast
    // makes the sum 64 bits wide.
    uint64_t across = 0;
    for (const Mp3FrameEntry& frame : record.mp3Frames) {
        const TagEntry& tag = record.audioTags[frame.tagIndex];
        pluginFrames.push_back({tag.payloadOffset + frame.offsetInTag, frame.frameLength});
        if (frame.offsetInTag + uint64_t(frame.frameLength) > tag.size()) ++across;
    }
    if (doctorFrames != pluginFrames) {
        // Where one list is the beginning of the other, this stops at the shorter one's length:
        // lists of 5 and 7 frames that agree throughout the first 5 part at frame 5.
        size_t first = 0;
        while (first < doctorFrames.size() && first < pluginFrames.size() &&
               doctorFrames[first] == pluginFrames[first])
            ++first;
        failures.push_back("doctor finds " + std::to_string(doctorFrames.size()) +
                           " MP3 frames, the plug-in " + std::to_string(pluginFrames.size()) +
                           "; they part at frame " + std::to_string(first));
    }
    if (walk.mp3.frames != doctorFrames.size())
        failures.push_back("doctor's count of MP3 frames is not its list's");
    if (walk.mp3.acrossTags.count != across)
        failures.push_back("doctor's MP3 frames run across " +
                           std::to_string(walk.mp3.acrossTags.count) + " tags, the plug-in's " +
                           std::to_string(across));
    // Every byte of the stream, from the tag that decided the codec on, is in
    // a frame, an ID3v2 tag or doctor's count of lost bytes.
    uint64_t streamBytes = 0;
    bool decided = false;
    for (const TagEntry& tag : record.audioTags) {
        // The sound format is the upper half of the flags byte just in front of the payload; the
        // two bounds keep that index inside bytes. A first byte of 0x2F gives format 2, which
        // decides, and this tag's own bytes then count too. Later tags count whatever their
        // format.
        if (!decided && tag.payloadOffset >= 1 && tag.payloadOffset <= size) {
            const uint8_t format = bytes[tag.payloadOffset - 1] >> 4;
            decided = std::find(std::begin(SoundFormatsKnown), std::end(SoundFormatsKnown),
                                format) != std::end(SoundFormatsKnown);
        }
        if (decided) streamBytes += tag.size();
    }
    if (walk.mp3.frameBytes + walk.mp3.lostBytes + walk.mp3.id3Bytes != streamBytes)
        failures.push_back("doctor's frames, ID3v2 tags and lost bytes do not make up the " +
                           std::to_string(streamBytes) + " bytes of the MP3 stream");
    return failures;
}

std::vector<std::string> syncAgainstDoctor(const FlvFileData& record, const uint8_t* bytes,
                                           size_t size) {
    std::vector<std::string> failures;
    if (record.audioTags.empty() || !servesAudio(record)) return failures;
    inspect::MemorySource source(bytes, size);
    const inspect::FileWalk walk = inspect::walkFlv(source);
    if (!walk.readable) return failures;
    // doctor counts the decoded samples on its own walk.
    if (record.audioDecoded && walk.decodedSamples != record.decodedSamples)
        failures.push_back("doctor counts " + std::to_string(walk.decodedSamples) +
                           " decoded samples, the plug-in " +
                           std::to_string(record.decodedSamples));
    // Lead-in and silence need pictures to keep time with; a difference in decoded samples found
    // above is still returned.
    if (record.videoTags.empty() || !servesVideo(record.videoCodec)) return failures;
    inspect::SoundClock clock;
    const WAVEFORMATEX& format = record.audioFormat.wfx;
    // The clock's unit follows the kind of sound: MP3 frames at the rate doctor read itself,
    // decoded samples, or stored blocks. The last two take their numbers from the record's format.
    if (record.audioIsMp3) {
        clock.mp3 = true;
        clock.sampleRate = walk.mp3.sampleRate;
        clock.samplesPerFrame = codec::layer3SamplesAtRate(walk.mp3.sampleRate);
    } else if (record.audioDecoded) {
        clock.decoded = true;
        clock.sampleRate = format.nSamplesPerSec;
    } else {
        clock.blockAlign = format.nBlockAlign;
        clock.bytesPerSecond = format.nAvgBytesPerSec;
    }
    const inspect::SyncPlan plan = planSync(walk, record.frameRate, record.maxSyncError, clock);
    if (plan.leadInFrames != record.leadInFrames)
        failures.push_back("doctor finds a lead-in of " + std::to_string(plan.leadInFrames) +
                           " frames, the plug-in " + std::to_string(record.leadInFrames));
    if (plan.silentSamples != record.silentSamples)
        failures.push_back("doctor finds " + std::to_string(plan.silentSamples) +
                           " samples of silence, the plug-in " +
                           std::to_string(record.silentSamples));
    // The runs themselves: in front of the same sample of the file's sound,
    // and as long.
    std::vector<SilenceRun> doctorRuns;
    // Silence inserted by the gaps already handled. Gaps of 200 and 50 samples before sound
    // samples 1000 and 3000 give the runs {1000, 1000, 200} and {3000, 3200, 50}, so it must grow
    // only after its own run is stored.
    uint64_t silent = 0;
    for (const inspect::SilenceGap& gap : plan.gaps) {
        const auto tag =
            std::find_if(walk.soundTags.begin(), walk.soundTags.end(),
                         [&](const inspect::SoundTagFacts& t) { return t.offset == gap.offset; });
        // Stays at the largest value when no sound tag has the gap's offset, so that the run does
        // not pass for one at a real position. Otherwise soundBefore is used as samples for MP3
        // and decoded sound, and as bytes for stored sound: 4000 bytes in blocks of 4 are sample
        // 1000. The lower limit of 1 prevents a division by zero.
        uint64_t before = ~uint64_t(0);
        if (tag != walk.soundTags.end())
            before = record.audioIsMp3 || record.audioDecoded
                         ? tag->soundBefore
                         : tag->soundBefore / std::max<uint32_t>(clock.blockAlign, 1);
        doctorRuns.push_back({before, before + silent, gap.samples});
        silent += gap.samples;
    }
    if (doctorRuns != record.silence)
        failures.push_back("doctor's " + std::to_string(doctorRuns.size()) +
                           " runs of silence are not the plug-in's " +
                           std::to_string(record.silence.size()));
    return failures;
}

}  // namespace corvalin
