#include "input_file.h"

#include "analysis/tag_scan.h"
#include "report.h"
#include "sources/audio_source.h"
#include "sources/video_source.h"

namespace corvalin {

namespace {

// detectSignature's answer when the driver leaves the choice to the signature
// and the file-name pattern it registered.
constexpr int32_t NoDetectionOpinion = -1;

// The host shows these as they are; the path goes in as the host's own wide text.
constexpr const char* UnableToOpenMessage = "Unable to open file: %ls";
constexpr const char* NotFlvMessage = "This doesn't appear to be a FLV file.";
constexpr const char* OutOfMemoryMessage = "Not enough memory to open the file.";

// Tells the host, through its error callback, why the file did not open.
void reportOpenFailure(const DriverContext* context, OpenStatus status, const wchar_t* path) {
    if (!context || !context->errorCallback) return;
    ErrorCallback& callback = *context->errorCallback;
    // The callback is the host's code: should it throw, the exception ends
    // here instead of unwinding through the host's call of open.
    try {
        switch (status) {
            case OpenStatus::Opened:
                return;
            case OpenStatus::CannotOpen:
                callback.setError(UnableToOpenMessage, path ? path : L"");
                return;
            case OpenStatus::NotFlv:
                callback.setError(NotFlvMessage);
                return;
            case OpenStatus::OutOfMemory:
                callback.setError(OutOfMemoryMessage);
                return;
        }
    } catch (...) {
    }
}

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

// The analysis throws nothing and leaves no index behind a failure, so no
// source is handed out over a half-built record; what went wrong the host
// hears here.
void CORVALIN_CALL FlvFile::open(const wchar_t* path, InputOptions*) {
    reportOpenFailure(context_, corvalin::open(data_, path), path);
}

// Files are opened one segment at a time.
bool CORVALIN_CALL FlvFile::append(const wchar_t*) { return false; }

void CORVALIN_CALL FlvFile::showInfo(HostWindow parent) { showReport(data_, parent); }

bool CORVALIN_CALL FlvFile::getVideoSource(int32_t index, Xvds** out) {
    if (!out) return false;
    *out = nullptr;
    if (index != 0 || data_.videoTags.empty() || !servesVideo(data_.videoCodec)) return false;
    return handOut<FlvVideoSource>(out, &data_, context_);
}

bool CORVALIN_CALL FlvFile::getAudioSource(int32_t index, Xads** out) {
    if (!out) return false;
    *out = nullptr;
    if (index != 0 || data_.audioTags.empty() || !servesAudio(data_)) return false;
    return handOut<FlvAudioSource>(out, &data_);
}

}  // namespace corvalin
