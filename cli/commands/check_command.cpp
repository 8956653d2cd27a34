// corvalin check: for each file, what the editor does, with every answer of
// the plug-in checked on the way, and one JSON line that says what it read.
#include <cstdio>
#include <string>

#include "cli/commands/command_list.h"
#include "cli/commands/opening.h"
#include "cli/host/sample_reader.h"

namespace corvalin {

namespace {

// 64-bit FNV-1a over every byte in order.
class Fnv1a64 {
public:
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 0x100000001b3ull;
        }
    }
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
        return text;
    }

private:
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The digest of the stream as a JSON text, or null without the stream.
std::string digestOf(Xsts* stream, const char* name, bool manyPerRead, ProtocolLog& log) {
    if (!stream) return "null";
    Fnv1a64 digest;
    StreamReader reader(*stream, name, log, true);
    reader.readAll(manyPerRead,
                   [&digest](int64_t, const uint8_t* bytes, const SampleCounts& counts) {
                       digest.add(bytes, counts.bytes);
                   });
    return jsonString(digest.hex());
}

}  // namespace

int runCheck(const Arguments& arguments) {
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;

    int status = ExitSuccess;
    for (const std::string& path : arguments.files) {
        FileView view;
        std::unique_ptr<HostedFile> file = openThroughPlugin(host, path, view);
        std::string videoDigest = "null";
        std::string audioDigest = "null";
        if (file) {
            describeStreams(*file, takesReport(arguments), host.log(), view);
            videoDigest = digestOf(file->videoStream(), "video", false, host.log());
            audioDigest = digestOf(file->audioStream(), "audio",
                                   view.audio && !view.audio->isMp3, host.log());
            file->close(&host.log());
        }

        // The line is printed as it is written, after everything it says
        // has been gathered.
        const ViewTexts texts(view);
        StandardOutput out;
        JsonWriter json(out);
        json.beginObject();
        writeJsonMembers(json, view, texts);
        json.key("digest").beginObject();
        json.key("video").raw(videoDigest).key("audio").raw(audioDigest).endObject();
        json.key("sampleInfo");
        if (view.video) {
            json.beginArray();
            view.video->frames.forEach([&](const VideoFrameView& frame) {
                json.beginArray().raw(texts.typeChars[uint8_t(frame.typeChar)]);
                json.number(frame.frameType).number(frame.bytePosition).boolean(frame.isKey);
                json.endArray();
            });
            json.endArray();
        } else {
            json.null();
        }
        json.endObject();
        out.append("\n");
        out.flush();
        std::fflush(stdout);
        if (reportProblems(view, host, path)) status = ExitFailure;
    }
    return status;
}

}  // namespace corvalin
