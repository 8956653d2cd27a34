// ffprobe and ffmpeg, the independent reader and decoder the tests check
// corvalin's output with, where they are installed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cli/run_program.h"

namespace corvalin::test {

inline const std::string Ffprobe = findOnPath("ffprobe");
inline const std::string Ffmpeg = findOnPath("ffmpeg");

}  // namespace corvalin::test

#define REQUIRE_FFMPEG() \
    if (Ffprobe.empty() || Ffmpeg.empty()) GTEST_SKIP() << "ffprobe or ffmpeg is not installed"
