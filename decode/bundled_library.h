// Which FFmpeg the plug-in decodes with, and whether it holds every decoder
// the plug-in needs.
#pragma once

#include <string>
#include <vector>

namespace corvalin::decode {

// The FFmpeg decoders the plug-in uses, by the library's names: the pictures
// (Sorenson H.263, VP6, VP6 with alpha, Screen video, Screen video 2), then
// the sound (ADPCM, Nellymoser, G.711 A-law and mu-law, Speex).
inline constexpr const char* NeededDecoders[] = {
    "flv",       "vp6f",       "vp6a",     "flashsv",   "flashsv2",
    "adpcm_swf", "nellymoser", "pcm_alaw", "pcm_mulaw", "speex",
};

// Those of NeededDecoders the linked libavcodec lacks, in that order.
std::vector<std::string> missingDecoders();

// The conversions libswscale must make, from each picture format of the
// decoders (4:2:0 of H.263 and VP6, 4:2:0 with alpha of VP6 with alpha, BGR
// of Screen video) to each format the editor may ask for (4:2:0 planar,
// YUYV, UYVY, and the bottom-up bitmaps' RGB888, XRGB8888, RGB565 and
// XRGB1555), that it cannot make: "bgr24 to rgb565le" for each.
std::vector<std::string> missingConversions();

// "FFmpeg 5.1.9-0+deb12u1 (libavcodec 59.37.100, libswscale 6.7.100,
// libavutil 57.28.100)", from the linked libraries themselves, followed by
// ", without vp6a" for each needed decoder and ", without bgr24 to rgb565le"
// for each needed conversion they lack.
std::string bundledLibraryText();

}  // namespace corvalin::decode
