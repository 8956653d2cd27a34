#include "input_file.h"

#include "analysis/analysis.h"
#include "report.h"
#include "sources/audio_source.h"
#include "sources/video_source.h"

namespace corvalin {

namespace {

// detectSignature's answer when the driver leaves the choice to the signature
// and the file-name pattern it registered.
constexpr int32_t NoDetectionOpinion = -1;

bool servesVideo(CodecKind kind) {
    return kind == VideoH263 || kind == VideoVp6 || kind == VideoVp6Alpha;
}

bool servesAudio(CodecKind kind) { return kind == AudioPcm || kind == AudioMp3; }

}  // namespace

bool CORVALIN_CALL createDriver(const DriverContext* context, Xifd** out) {
    return handOut<FormatDriver>(out, context);
}

int32_t CORVALIN_CALL FormatDriver::detectSignature(const void*, int32_t, const void*, int32_t,
                                                    int64_t) {
    return NoDetectionOpinion;
}

bool CORVALIN_CALL FormatDriver::createInputFile(uint32_t, Xifl** out) {
    return handOut<FlvFile>(out, context_);
}

// The plug-in has no options: no dialog and nothing saved.
bool CORVALIN_CALL FlvFile::promptOptions(HostWindow, InputOptions** out) {
    if (out) *out = nullptr;
    return false;
}

bool CORVALIN_CALL FlvFile::createOptions(const void*, uint32_t, InputOptions** out) {
    if (out) *out = nullptr;
    return false;
}

// The analysis reports its own errors through the host's callback and throws
// nothing by design. Should anything escape it all the same (memory running
// out), the host hears of it as such, and the index is emptied so that no
// source is handed out over a half-built record.
void CORVALIN_CALL FlvFile::open(const wchar_t* path, InputOptions*) {
    try {
        corvalin::open(data_, path);
    } catch (...) {
        data_.videoTags.clear();
        data_.audioTags.clear();
        data_.mp3Frames.clear();
        data_.audioTagStart.clear();
        const DriverContext* context = data_.driverContext;
        if (context && context->errorCallback) context->errorCallback->setErrorOutOfMemory();
    }
}

// Files are opened one segment at a time.
bool CORVALIN_CALL FlvFile::append(const wchar_t*) { return false; }

void CORVALIN_CALL FlvFile::showInfo(HostWindow parent) { showReport(data_, parent); }

bool CORVALIN_CALL FlvFile::getVideoSource(int32_t index, Xvds** out) {
    if (!out) return false;
    *out = nullptr;
    if (index != 0 || data_.videoTags.empty() || !servesVideo(data_.videoCodec)) return false;
    return handOut<FlvVideoSource>(out, &data_);
}

bool CORVALIN_CALL FlvFile::getAudioSource(int32_t index, Xads** out) {
    if (!out) return false;
    *out = nullptr;
    if (index != 0 || data_.audioTags.empty() || !servesAudio(data_.audioCodec)) return false;
    return handOut<FlvAudioSource>(out, &data_);
}

}  // namespace corvalin
