// corvalin doctor's look at one file: its own walk over the file and what
// the loaded plug-in serves from it, put together into findings.
#pragma once

#include <optional>
#include <string>

#include "cli/plugin_host.h"
#include "inspect/diagnosis.h"

namespace corvalin {

// Walks the file, opens it through the plug-in the editor's way and takes
// what its sources serve. A file that cannot be read or opened is a finding
// of level error, never a failure. Breaches of the protocol go to host.log().
// With decode, every picture is decoded and every sound sample read through
// the module as well, and what its decoders met is added (doctor --decode).
inspect::Diagnosis examineFile(PluginHost& host, const std::string& path, bool decode = false);

// Why the plug-in, having opened the file, serves neither of its streams, in
// doctor's words: its codecs ("its video is H.264 (codec 7) and its audio AAC
// (sound format 10), which the plug-in does not serve"), or the fault that
// hides its tags ("the file ends after 6 bytes, inside its 9-byte header").
// Walks the file once more; nothing when it cannot be read.
std::optional<std::string> whyNothingIsServed(const std::string& path);

}  // namespace corvalin
