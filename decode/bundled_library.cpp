/*
 * Asks the linked FFmpeg libraries what they can do and puts the answer into words. The two lists
 * of missing decoders and conversions are worked out anew on each call, and bundledLibraryText
 * appends both to the version numbers, so a complete build yields the versions alone.
 */
#include "decode/bundled_library.h"

#include "decode/libav.h"

namespace corvalin::decode {

namespace {

// A library's version number as FFmpeg writes it: major.minor.micro.
std::string versionText(unsigned version) {
    // The library packs a version into one integer, with minor in bits 8 to 15 and micro in the
    // lowest eight: 3876196 becomes 59.37.100.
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

std::vector<std::string> missingConversions() {
    constexpr AVPixelFormat decoded[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_BGR24};
    // FFmpeg names these packed formats by their byte order in memory, blue first, which is how
    // Windows bitmaps store RGB888 and XRGB8888.
    constexpr AVPixelFormat served[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422,  AV_PIX_FMT_UYVY422,
                                        AV_PIX_FMT_BGR24,   AV_PIX_FMT_BGR0,     AV_PIX_FMT_RGB565LE,
                                        AV_PIX_FMT_RGB555LE};
    std::vector<std::string> missing;
    // Input and output support are asked separately, so one unsupported source adds seven entries
    // and one unsupported target three.
    for (const AVPixelFormat from : decoded)
        for (const AVPixelFormat to : served)
            if (!sws_isSupportedInput(from) || !sws_isSupportedOutput(to))
                missing.push_back(std::string(av_get_pix_fmt_name(from)) + " to " +
                                  av_get_pix_fmt_name(to));
    return missing;
}

std::string bundledLibraryText() {
    std::string text = std::string("FFmpeg ") + av_version_info() + " (libavcodec " +
                       versionText(avcodec_version()) + ", libswscale " +
                       versionText(swscale_version()) + ", libavutil " +
                       versionText(avutil_version()) + ")";
    for (const std::string& name : missingDecoders()) text += ", without " + name;
    for (const std::string& conversion : missingConversions()) text += ", without " + conversion;
    return text;
}

}  // namespace corvalin::decode
