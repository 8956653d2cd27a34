#include "decode/bundled_library.h"

#include "decode/libav.h"

namespace corvalin::decode {

namespace {

// A library's version number as FFmpeg writes it: major.minor.micro.
std::string versionText(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::vector<std::string> missingDecoders() {
    std::vector<std::string> missing;
    for (const char* name : NeededDecoders)
        if (!avcodec_find_decoder_by_name(name)) missing.emplace_back(name);
    return missing;
}

std::string bundledLibraryText() {
    std::string text = std::string("FFmpeg ") + av_version_info() + " (libavcodec " +
                       versionText(avcodec_version()) + ", libswscale " +
                       versionText(swscale_version()) + ", libavutil " +
                       versionText(avutil_version()) + ")";
    for (const std::string& name : missingDecoders()) text += ", without " + name;
    return text;
}

}  // namespace corvalin::decode
