// corvalin check: for each file, what the editor does, with every answer of
// the plug-in checked on the way, and one JSON line that says what it read.
#include <cstdio>
#include <utility>

#include "cli/commands.h"
#include "cli/json_line.h"
#include "cli/sample_reader.h"

namespace corvalin {

namespace {

// 64-bit FNV-1a over every byte in order.
class Fnv1a64 {
public:
    // The hash carries over from call to call, so the digest depends on the bytes alone and not on
    // how the reads divide them. The product wraps at 64 bits, as the hash requires.
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 0x100000001b3ull;
        }
    }
    std::string hex() const {
        // Sixteen digits, leading zeros included, and the closing zero byte.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
        return text;
    }

private:
    // A stream without any bytes therefore gives "cbf29ce484222325", while a stream that is absent
    // gives null.
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

nlohmann::ordered_json digestOf(Xsts* stream, const char* name, bool manyPerRead,
                                ProtocolLog& log) {
    if (!stream) return nullptr;
    Fnv1a64 digest;
    StreamReader reader(*stream, name, log, true);
    reader.readAll(manyPerRead,
                   [&digest](int64_t, const uint8_t* bytes, const SampleCounts& counts) {
                       digest.add(bytes, counts.bytes);
                   });
    return digest.hex();
}

}  // namespace

// Each file gets its line even when it cannot be opened, with null for the digests and sampleInfo.
// One file with problems makes the exit status a failure, and later files do not reset it.
int runCheck(const Arguments& arguments) {
    using json = nlohmann::ordered_json;
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    int status = ExitSuccess;
    for (const std::string& path : arguments.files) {
        FileView view;
        std::unique_ptr<HostedFile> file = openThroughPlugin(host, path, view);
        json digest = {{"video", nullptr}, {"audio", nullptr}};
        json sampleInfo = nullptr;
        if (file) {
            // Has to run before the digests, since the audio digest looks up isMp3 in the view.
            describeStreams(*file, takesReport(arguments), host.log(), view);
            digest["video"] = digestOf(file->videoStream(), "video", false, host.log());
            digest["audio"] = digestOf(file->audioStream(), "audio",
                                       view.audio && !view.audio->isMp3, host.log());
            if (view.video) {
                // An array from here on, so video without frames gives [] and no video gives null.
                // The type is wrapped in a string because a bare char would be written as a
                // number.
                sampleInfo = json::array();
                for (const VideoFrameView& frame : view.video->frames)
                    sampleInfo.push_back({std::string(1, frame.typeChar), frame.frameType,
                                          frame.bytePosition, frame.isKey});
            }
            // Closed before reportProblems, so that what closing adds to the log is there when the
            // problems are counted.
            file->close(&host.log());
        }

        json line = toJson(view);
        line["digest"] = std::move(digest);
        line["sampleInfo"] = std::move(sampleInfo);
        writeOut(jsonLine(std::move(line)));
        std::fflush(stdout);
        if (reportProblems(view, host, path)) status = ExitFailure;
    }
    return status;
}

}  // namespace corvalin
