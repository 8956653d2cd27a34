// ffprobe and ffmpeg, the independent reader and decoder the tests check
// corvalin's output with, where they are installed.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "cli/run_program.h"

namespace corvalin::test {

inline const std::string Ffprobe = findOnPath("ffprobe");
inline const std::string Ffmpeg = findOnPath("ffmpeg");

// Files of the tests that ffmpeg reads otherwise than the plug-in. Of these,
// ffmpeg decodes pictures the plug-in does not serve: the last tag cut short,
// which the index leaves out and ffmpeg decodes as far as the file holds it.
// The plug-in's pictures are ffmpeg's first ones.
inline const std::map<std::string, size_t> MoreForFfmpeg{{"tag-size-ffffff-at-end.flv", 1}};

// Files with a damaged tag header that ffmpeg's reader takes otherwise than
// the plug-in's walk, which finds the tags after it again (all of them
// H.263): their pictures are compared with ffmpeg's decoding of the frames
// the plug-in serves, written into an FLV file of their own.
inline const std::map<std::string, const char*> ReadOtherwiseByFfmpeg{
    {"metadata-size-high-byte-flipped.flv",
     "ffmpeg ends at the first tag, an onMetaData whose size claims past the end of the file"},
    {"tag-size-high-byte-flipped.flv",
     "ffmpeg ends at the header whose size claims past the end of the file"},
    {"video-tag-type-flipped.flv",
     "ffmpeg reads only the type byte's low five bits, and decodes the tag of type 137 as a "
     "picture"},
};

}  // namespace corvalin::test

#define REQUIRE_FFMPEG() \
    if (Ffprobe.empty() || Ffmpeg.empty()) GTEST_SKIP() << "ffprobe or ffmpeg is not installed"
