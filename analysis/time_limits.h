// The limits by which the plug-in keeps its pictures and sound in time and
// by which doctor judges the same file. Each rule is written twice on
// purpose, once in the analysis and once in doctor's walk, so that the one
// can be checked against the other; the numbers they decide by are these.
#pragma once

#include <cstdint>

namespace corvalin {

// Below this, and below one frame, nobody sees pictures and sound apart:
// the plug-in makes up no lead-in and no silence shorter, and doctor says
// nothing of a start offset shorter.
constexpr double LeastNoticedMs = 100.0;
// A step of more than this between two tags of one stream is a timestamp
// jump, and pictures that far apart are no clock to set the sound by.
constexpr uint32_t TimestampJumpMs = 5000;

}  // namespace corvalin
