// libFuzzer entry point for corvalin doctor's own reading of a file: one
// input is one FLV file, walked in memory, diagnosed twice (as if the plug-in
// served nothing, and as if it served a frame per video tag and the sound in
// the format the walk decided on, MP3 or 16-bit PCM), and also read as bare
// AMF0 values. Besides the sanitizers, the
// findings must point into the file and the walk must agree with itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "inspect/amf0.h"
#include "inspect/byte_source.h"
#include "inspect/diagnosis.h"
#include "inspect/flv_walk.h"

namespace corvalin::inspect {
namespace {

void expect(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "doctor_fuzzer: broken promise: %s\n", what);
    std::abort();
}

void checkDiagnosis(const Diagnosis& diagnosis, uint64_t size) {
    for (const Finding& finding : diagnosis.findings) {
        expect(finding.offset <= size, "a finding points into the file");
        expect(!finding.id.empty() && !finding.message.empty(), "a finding says what it is");
    }
    expect(!diagnosis.video.text.empty() && !diagnosis.audio.text.empty(),
           "both summaries are there");
}

}  // namespace
}  // namespace corvalin::inspect

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace corvalin::inspect;
    MemorySource source(bytes, size);
    const FileWalk walk = walkFlv(source);
    expect(walk.fileSize == size, "the walk measures the file");
    expect(walk.endOfTags <= size, "the tags end inside the file");
    expect(walk.videoIndex.size() == walk.video.tags, "one index entry per video tag");
    expect(walk.mp3.frameBytes <= walk.audio.payloadBytes, "MP3 frames lie inside the payloads");
    expect(walk.mp3.frameBytes + walk.mp3.lostBytes <= walk.audio.payloadBytes,
           "lost bytes and frames do not overlap");
    expect(walk.pcm.steps <= walk.audio.payloadBytes / 2, "a PCM step per sample at most");
    expect(walk.pictures.changes.count <= walk.video.tags, "a size change per video tag at most");

    checkDiagnosis(diagnose(walk, EditorView{}), size);

    // As if the plug-in served every video tag, some of them empty, with a
    // rate from the input, and the MP3 frames that the walk found.
    EditorView served;
    ServedVideo video;
    video.compression = 0x31564C46;
    video.samples = int64_t(walk.videoIndex.size()) + (size % 3);
    video.rateNumerator = size > 0 ? bytes[0] : 0;
    video.rateDenominator = size > 1 ? bytes[1] : 1;
    for (int64_t i = 0; i < video.samples; ++i)
        video.emptySamples.push_back(
            size_t(i) < walk.videoIndex.size() ? walk.videoIndex[size_t(i)].empty : true);
    served.video = video;
    ServedAudio audio;
    const bool pcm = walk.decidedSoundFormat == 0;
    audio.formatTag = pcm ? 1 : 0x55;
    audio.sampleRate = 44100;
    audio.channels = 2;
    audio.bitsPerSample = pcm ? 16 : 0;
    audio.rateNumerator = 44100;
    audio.rateDenominator = pcm ? 1 : 1152;
    audio.samples = pcm ? int64_t(walk.audio.payloadBytes / 4) : int64_t(walk.mp3.frames);
    served.audio = audio;
    checkDiagnosis(diagnose(walk, served), size);

    // The bytes as AMF0 values one after another, and as script data.
    Amf0Budget budget;
    size_t at = 0;
    std::string error;
    for (int values = 0; at < size && values < 64; ++values) {
        Amf0Value value;
        const size_t before = at;
        const bool read = readAmf0Value(bytes, size, at, value, budget, error);
        expect(at <= size, "the reader stays inside the bytes");
        if (!read || at == before) break;
    }
    Amf0Budget scriptBudget;
    std::string name;
    Amf0Value value;
    readScriptData(bytes, size, name, value, scriptBudget, error);
    return 0;
}
