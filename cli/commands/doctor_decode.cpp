/*
 * Runs a file through the plug-in's decoders from start to end and turns the damage they count
 * into findings. The video samples are decoded in order, then the audio stream is read through.
 * Only after each pass is the Cdmg interface asked, because its counts build up while samples go
 * by. The stream's rate turns the first damaged sample into a time, and a table of words for each
 * stream lets one function phrase both findings.
 */
#include "doctor_decode.h"

#include <cstdio>

#include "cli/host/sample_reader.h"
#include "cli/host/video_decoding.h"
#include "inspect/finding_ids.h"

namespace corvalin {

namespace {

// Sample 75 at 30000/1001 lies at 75 * 1001 / 30000 = 2.5025 seconds, shown as 2.50 s. The product
// is made in double, so large sample numbers cannot overflow. A stream without a rate gives 0.
double secondsAt(int64_t sample, const StreamDescription& rate) {
    if (rate.rateNumerator == 0) return 0;
    return double(sample) * rate.rateDenominator / rate.rateNumerator;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

StreamDescription rateOf(Xsts& stream) {
    // Zeroed first, so that a call that fills nothing in leaves a rate of 0, which secondsAt
    // accepts.
    StreamDescription description{};
    stream.getStreamInfo(description);
    return description;
}

// How doctor names what the decoders of each stream met.
struct DamageWords {
    const char* id;
    const char* one;  // what is counted, one and many
    const char* many;
    const char* countName;  // the numbers' names in the JSON
    const char* firstName;
    const char* place;  // what the first is named by
};
constexpr DamageWords PictureDamage{
    inspect::ids::PictureDamaged, "picture", "pictures", inspect::number::Pictures,
    inspect::number::FirstFrame,  "frame"};
constexpr DamageWords SoundDamage{
    inspect::ids::SoundDamaged,   "sound frame", "sound frames", inspect::number::Frames,
    inspect::number::FirstSample, "sample"};

// The finding for what damage answers, or nothing when it met none.
std::vector<inspect::Finding> findingOf(Cdmg* damage, const StreamDescription& rate,
                                        const DamageWords& words) {
    if (!damage) return {};
    const uint64_t count = damage->damagedCount();
    if (count == 0) return {};
    const int64_t sample = damage->firstDamagedSample();
    const int64_t offset = damage->firstDamagedOffset();
    const double seconds = secondsAt(sample, rate);
    inspect::Finding finding;
    // The finding's offset is unsigned: a negative answer would turn into a huge position, so it
    // becomes 0.
    finding.offset = offset > 0 ? uint64_t(offset) : 0;
    finding.level = inspect::Level::Warning;
    finding.id = words.id;
    finding.message =
        "the decoder rejected or concealed " + counted(count, words.one, words.many);
    finding.numbers.push_back({words.countName, double(count)});
    // A negative sample means that no first place is known; the finding then holds the count
    // alone. Otherwise the message ends like "; the first is frame 75, at 2.50 s".
    if (sample >= 0) {
        finding.message += "; the first is " + std::string(words.place) + " " +
                           std::to_string(sample) + ", at " + secondsText(seconds);
        finding.numbers.push_back({words.firstName, double(sample)});
        finding.numbers.push_back({inspect::number::Seconds, seconds});
    }
    return {finding};
}

}  // namespace

std::vector<inspect::Finding> damageFindings(HostedFile& file, ProtocolLog& log) {
    std::vector<inspect::Finding> findings;
    if (file.video() && file.videoStream()) {
        std::string unused;
        // Without a decoder there is no finding about pictures, and the reason is dropped.
        if (std::unique_ptr<VideoDecoding> decoding =
                VideoDecoding::create(file, "", EmptySample::WhileSaving, log, unused)) {
            // Every frame but the last goes as a preroll frame: the decoder
            // decodes it and may skip making the picture the host would show.
            const int64_t last = decoding->sampleCount() - 1;
            // A failed sample ends the pass, but the damage counted up to there is still reported.
            // With no samples last is -1 and the loop does not run.
            for (int64_t sample = 0; sample <= last; ++sample)
                if (!decoding->decode(sample, sample != last, last)) break;
            const std::vector<inspect::Finding> video =
                findingOf(decoding->damage(), rateOf(*file.videoStream()), PictureDamage);
            findings.insert(findings.end(), video.begin(), video.end());
        }
    }
    if (file.audio() && file.audioStream()) {
        StreamReader reader(*file.audioStream(), "audio", log);
        // The samples themselves are not wanted: reading them is what makes the source meet its
        // damage, so this has to come before the interface is asked.
        reader.readAll(true, [](int64_t, const uint8_t*, const SampleCounts&) {});
        const std::vector<inspect::Finding> sound =
            findingOf(static_cast<Cdmg*>(file.audio()->findInterface(Cdmg::id)),
                      rateOf(*file.audioStream()), SoundDamage);
        findings.insert(findings.end(), sound.begin(), sound.end());
    }
    return findings;
}

}  // namespace corvalin
