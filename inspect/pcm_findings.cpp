// 16-bit PCM under sound format 0, whose byte order the format leaves to the
// writer: ffmpeg writes pcm_s16be there, and streaming servers relay it as
// it is. The plug-in serves the bytes as the file holds them, which the
// editor plays as little-endian samples.
#include "inspect/diagnoser.h"

namespace corvalin::inspect {

namespace {

// Fewer neighbours than this say nothing either way.
constexpr uint64_t FewestPcmSteps = 256;
// Big-endian reads clearly smoother when its mean step is less than this
// part of the little-endian one: sound read in its own order steps a few
// hundred, read in the other it is noise, tens of thousands; noise is
// the same both ways.
constexpr double ClearlySmoother = 0.25;

}  // namespace

void Diagnoser::pcm() {
    const PcmOrderFacts& pcm = walk_.pcm;
    if (!editor_.audio || editor_.audio->formatTag != WaveFormatPcm ||
        editor_.audio->bitsPerSample != 16 || pcm.steps < FewestPcmSteps)
        return;
    const double little = double(pcm.littleEndianSum) / double(pcm.steps);
    const double big = double(pcm.bigEndianSum) / double(pcm.steps);
    if (!(big < little * ClearlySmoother)) return;
    add(walk_.audio.firstOffset, Level::Warning, ids::PcmByteOrder,
        printed("the 16-bit PCM sound reads smoother big-endian: the mean step between "
                "neighbouring samples is %.0f read big-endian and %.0f little-endian, as the "
                "editor plays it; the writer stored the samples big-endian, and the plug-in serves "
                "the bytes as the file holds them, so the editor plays the sound as loud noise",
                big, little))
        .numbers = {{"bigEndianStep", big}, {"littleEndianStep", little}};
}

}  // namespace corvalin::inspect
