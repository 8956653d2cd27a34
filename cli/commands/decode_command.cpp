// corvalin decode: one MD5 digest per picture the module's decoder gives, in
// the layout of ffmpeg's framemd5 (4:2:0 planar, as -pix_fmt yuv420p), so
// that the editor's pictures can be compared with ffmpeg's. Each sample with
// bytes is a picture and a line; an empty sample repeats the picture before
// it, so it makes no line of its own but lengthens that picture's duration.
// The time base is the editor's frame interval, and pts the frame number.
#include <cinttypes>
#include <cstdio>
#include <numeric>
#include <optional>

#include "cli/commands/command_list.h"
#include "cli/commands/opening.h"
#include "cli/commands/picture.h"
#include "cli/host/video_decoding.h"
#include "cli/platform/md5.h"
#include "generated/version.h"

namespace corvalin {

namespace {

// A picture's line is held back until the next picture or the end of the stream, because its
// duration still grows: a picture at sample 4 with two empty samples after it is written as frame
// 4, duration 3.
struct PictureLine {
    int64_t frame = 0;
    int64_t duration = 1;
    size_t size = 0;
    std::string digest;
};

std::string header(const VideoDecoding& decoding, int32_t width, int32_t height) {
    uint64_t numerator = decoding.rateNumerator();
    uint64_t denominator = decoding.rateDenominator();
    // A rate with a zero term falls back to a time base of 1/1. With both terms zero the gcd would
    // be 0, and the divisions below would divide by it.
    if (numerator == 0 || denominator == 0) numerator = denominator = 1;
    // The time base is the rate turned over, in lowest terms: a rate of 30000/1000 has the common
    // factor 1000 and is written as 1/30.
    const uint64_t common = std::gcd(numerator, denominator);
    char text[512];
    std::snprintf(text, sizeof text,
                  "#format: frame checksums\n"
                  "#version: 2\n"
                  "#hash: MD5\n"
                  "#software: corvalin %s\n"
                  "#tb 0: %llu/%llu\n"
                  "#media_type 0: video\n"
                  "#codec_id 0: rawvideo\n"
                  "#dimensions 0: %dx%d\n"
                  "#sar 0: 0/1\n"
                  "#stream#, dts,        pts, duration,     size, hash\n",
                  CORVALIN_VERSION_TEXT, (unsigned long long)(denominator / common),
                  (unsigned long long)(numerator / common), width, height);
    return text;
}

std::string lineText(const PictureLine& line) {
    char text[160];
    std::snprintf(text, sizeof text, "0, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, %s\n",
                  line.frame, line.frame, line.duration, line.size, line.digest.c_str());
    return text;
}

}  // namespace

int runDecode(const Arguments& arguments) {
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;
    const std::string& path = arguments.files.front();
    FileView view;
    std::unique_ptr<HostedFile> file = openThroughPlugin(host, path, view);
    if (!file) {
        reportProblems(view, host, path);
        return ExitFailure;
    }

    bool failed = false;
    std::string error;
    {
        // The decoder lives in an inner block so that it is destroyed before file->close below.
        // The test of error further down stands for a failed create as well as for a refused
        // format, so create has to fill error whenever it returns null.
        std::unique_ptr<VideoDecoding> decoding =
            VideoDecoding::create(*file, path, EmptySample::WhileSaving, host.log(), error);
        if (decoding && !decoding->setFormat(pixel_format::Yuv420Planar, true))
            error = path + ": the decoder does not offer 4:2:0 planar pictures";
        if (!error.empty()) {
            complain(error);
            failed = true;
        } else {
            platform::Md5 md5;
            std::optional<PictureLine> pending;
            std::string out;
            bool headed = false;
            for (int64_t sample = 0; sample < decoding->sampleCount() && !failed; ++sample) {
                const bool picture = decoding->hasBytes(sample);
                // Empty samples go through the decoder too; only their output is not hashed. A
                // failure ends the loop, but the lines already made are still written after it.
                if (!decoding->decode(sample, false, sample)) {
                    failed = true;
                    break;
                }
                if (!picture) {
                    // Empty samples ahead of the first picture have no line to lengthen and leave
                    // no trace, so the first line may start at a frame above 0.
                    if (pending) ++pending->duration;
                    continue;
                }
                std::optional<Picture> planes = planarPicture(decoding->frameBuffer(), error);
                if (!planes) {
                    complain(path + ": frame " + std::to_string(sample) + ": " + error);
                    failed = true;
                    break;
                }
                // The header waits for the first picture, whose planes give the dimensions.
                if (!headed) {
                    out += header(*decoding, planes->width, planes->height);
                    headed = true;
                }
                // A new picture settles the duration of the one before, whose line can now be
                // written.
                if (pending) out += lineText(*pending);
                // One Md5 object serves the whole stream, so each digest relies on finish leaving
                // it ready to start afresh.
                md5.add(planes->bytes.data(), planes->bytes.size());
                const std::array<uint8_t, 16> digest = md5.finish();
                pending = PictureLine{sample, 1, planes->bytes.size(),
                                      lowercaseHex({digest.begin(), digest.end()})};
                // Text is passed on in pieces of a little over 65536 bytes, which keeps memory
                // flat on long files.
                if (out.size() > 1 << 16) {
                    writeOut(out);
                    out.clear();
                }
            }
            // The last picture has no successor to push its line out. This also holds after a
            // failure, when the last good picture is still pending.
            if (pending) out += lineText(*pending);
            // A stream without a single picture still gets a header, with the dimensions the video
            // description states.
            if (!failed && !headed) {
                VideoDescription info{};
                file->video()->getVideoInfo(info);
                out += header(*decoding, info.pictureWidth, info.pictureHeight);
            }
            writeOut(out);
        }
    }
    file->close(&host.log());
    // Asked after close, so that breaches made while closing count too. A breach fails the command
    // even when every picture was decoded.
    if (reportBreaches(host, path)) failed = true;
    return failed ? ExitFailure : ExitSuccess;
}

}  // namespace corvalin
