// What corvalin frame and corvalin sheet share: one file opened through the
// module with its decoder set to RGB, and the PNG file written of a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands/arguments.h"
#include "cli/commands/picture.h"
#include "cli/host/plugin_host.h"
#include "cli/host/video_decoding.h"

namespace corvalin {

// One file opened with its decoder set to RGB, as the editor's preview has it.
struct PictureSource {
    PluginHost host;
    std::unique_ptr<HostedFile> file;
    std::unique_ptr<VideoDecoding> decoding;

    ~PictureSource() { close(); }

    // The decoder goes first: the host releases it before the sources.
    void close() {
        decoding.reset();
        if (file) file->close(&host.log());
        file.reset();
    }

    // Closes the file and names the breaches of the protocol; the exit
    // status, which they make a failure.
    int finish(const std::string& path, int status);

    // Says why on standard error when it cannot, or when the output may not
    // be written.
    bool open(const Arguments& arguments, const std::string& path);

    double secondsOf(int64_t frame) const {
        if (decoding->rateNumerator() == 0) return 0;
        return double(frame) * decoding->rateDenominator() / decoding->rateNumerator();
    }

    // The frame's picture in RGB; says why on standard error when it cannot.
    std::optional<Picture> picture(int64_t frame, const std::string& path);
};

// Writes the picture to out as a PNG file; says why on standard error when
// it cannot.
bool writePng(const Picture& rgb, const std::string& out);

// "WIDTHxHEIGHT".
std::string sizeText(int32_t width, int32_t height);

}  // namespace corvalin
