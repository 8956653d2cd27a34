#include "doctor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/platform.h"
#include "host/windows_formats.h"
#include "inspect/byte_source.h"

namespace corvalin {

namespace {

// The most samples doctor asks a source about; a stream that claims more is
// looked at up to here.
constexpr int64_t MostSamplesAsked = int64_t(1) << 30;

std::vector<uint8_t> formatOf(Xsts& stream) {
    const int32_t size = stream.getFormatSize();
    const auto* format = static_cast<const uint8_t*>(stream.getFormat());
    if (size <= 0 || !format) return {};
    return std::vector<uint8_t>(format, format + size);
}

uint32_t little(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    if (at + width > bytes.size()) return 0;
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

inspect::ServedVideo servedVideo(Xvds& video, Xsts& stream) {
    inspect::ServedVideo served;
    const std::vector<uint8_t> format = formatOf(stream);
    served.compression = little(format, offsetof(BITMAPINFOHEADER, biCompression), 4);
    VideoDescription info{};
    video.getVideoInfo(info);
    served.width = info.pictureWidth;
    served.height = info.pictureHeight;
    StreamDescription description{};
    stream.getStreamInfo(description);
    served.rateNumerator = description.rateNumerator;
    served.rateDenominator = description.rateDenominator;
    served.samples = description.sampleCount;
    const int64_t asked = std::clamp<int64_t>(description.sampleCount, 0, MostSamplesAsked);
    served.emptySamples.resize(size_t(asked));
    for (int64_t sample = 0; sample < asked; ++sample) {
        uint32_t bytes = 0;
        uint32_t samples = 0;
        stream.readSamples(sample, 1, nullptr, 0, &bytes, &samples);
        served.emptySamples[size_t(sample)] = bytes == 0;
    }
    return served;
}

inspect::ServedAudio servedAudio(Xsts& stream) {
    inspect::ServedAudio served;
    const std::vector<uint8_t> format = formatOf(stream);
    served.formatTag = uint16_t(little(format, offsetof(WAVEFORMATEX, wFormatTag), 2));
    served.channels = uint16_t(little(format, offsetof(WAVEFORMATEX, nChannels), 2));
    served.sampleRate = little(format, offsetof(WAVEFORMATEX, nSamplesPerSec), 4);
    served.bitsPerSample = uint16_t(little(format, offsetof(WAVEFORMATEX, wBitsPerSample), 2));
    StreamDescription description{};
    stream.getStreamInfo(description);
    served.rateNumerator = description.rateNumerator;
    served.rateDenominator = description.rateDenominator;
    served.samples = description.sampleCount;
    return served;
}

inspect::Diagnosis nothingRead(const std::string& why) {
    inspect::Diagnosis diagnosis;
    diagnosis.video.text = "none — the file cannot be read";
    diagnosis.audio.text = diagnosis.video.text;
    diagnosis.findings.push_back({0, inspect::Level::Error, "cannot-open", why, {}, {}});
    return diagnosis;
}

}  // namespace

inspect::Diagnosis examineFile(PluginHost& host, const std::string& path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return nothingRead("cannot open the file: " + std::string(std::strerror(errno)));
    inspect::FileWalk walk;
    {
        inspect::FileSource source(file);
        walk = inspect::walkFlv(source);
        std::fclose(file);
    }

    inspect::EditorView editor;
    std::optional<std::string> refused;
    if (walk.signature) {
        // Chosen by the registered signature and opened as the editor does.
        std::string error;
        if (std::optional<std::string> refusal = host.refusal(path)) {
            refused = *refusal;
        } else if (std::unique_ptr<HostedFile> hosted = host.open(path, error); !hosted->exists()) {
            refused = "it made no input file";
        } else {
            if (!error.empty()) {
                refused = error;
            } else {
                if (hosted->video() && hosted->videoStream())
                    editor.video = servedVideo(*hosted->video(), *hosted->videoStream());
                if (hosted->audio() && hosted->audioStream())
                    editor.audio = servedAudio(*hosted->audioStream());
            }
            hosted->close(&host.log());
        }
        editor.opened = !refused;
    }
    inspect::Diagnosis diagnosis = inspect::diagnose(walk, editor);
    if (refused) {
        diagnosis.findings.insert(diagnosis.findings.begin(),
                                  {0,
                                   inspect::Level::Error,
                                   "not-opened",
                                   "the plug-in did not open the file: " + *refused,
                                   {},
                                   {}});
    }
    return diagnosis;
}

}  // namespace corvalin
