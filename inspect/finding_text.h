// The words and numbers of doctor's messages: printf-style text, offsets,
// short numbers and durations, and the names of FLV's codecs as users know
// them. Every group of findings builds its messages from these.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/diagnosis.h"
#include "inspect/flv_walk.h"

namespace corvalin::inspect {

std::string printed(const char* format, ...);
std::string hex(uint64_t offset);
// 25, 29.97, 0.5: up to three decimals, without trailing zeros; tiny values
// with three significant digits.
std::string shortNumber(double value);
// 850 ms, 12.3 s, 69 min 10.9 s, 24 h 51 min.
std::string duration(double milliseconds);
// 850 ms, 1.48 s: to the hundredth of a second below a minute, then as duration.
std::string finerDuration(double milliseconds);
std::string channelText(unsigned channels);
// "1 tag", "2 tags".
std::string plural(uint64_t count, const char* one, const char* many);
// Four printable characters, or empty.
std::string fourccText(const uint8_t* bytes);
std::string fourccOf(uint32_t compression);
// The codec of the first video tag, with its codec id (-1 for enhanced FLV).
std::string fileVideoCodec(const StreamFacts& video, int& codecId);
std::string fileSoundFormat(const StreamFacts& audio, int& format);
// "MP3 44100 Hz stereo", "PCM 22050 Hz mono 8-bit": what an audio flags byte says.
std::string audioFlagsText(uint8_t flags);
// Why the plug-in's decoder does not start on the file's sound, as a clause
// after its name ("whose header asks for mode 3, which the decoder does not
// know"); empty when nothing keeps it from starting.
std::string soundRefusal(const FileWalk& walk);

}  // namespace corvalin::inspect
