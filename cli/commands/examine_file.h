// corvalin doctor's look at one file: its own walk over the file and what
// the loaded plug-in serves from it, put together into findings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/host/plugin_host.h"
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

// Why the plug-in, having opened the file, serves no video (video true) or
// no audio, in doctor's words: "the file has no audio", or "its audio is
// Nellymoser (sound format 6), which the plug-in does not serve". Walks the
// file once more; nothing when it cannot be read or doctor sees no cause.
std::optional<std::string> whyStreamIsNotServed(const std::string& path, bool video);

// What the editor does not get of a file, in doctor's words.
struct Loss {
    // "video only: its audio is AAC (sound format 10), which the plug-in does
    // not serve", or the message of doctor's finding.
    std::string text;
    // The same without what differs from file to file, so that a batch can
    // count the files that lose alike: "the file is cut short".
    std::string kind;
    bool wholeStream = false;  // a stream the plug-in does not serve
};

// What the plug-in serves of a file it opened, hosted being it as the host
// holds it: a small record, which outlives the file's index.
inspect::EditorView editorViewOf(HostedFile& hosted);

// The losses of a file of which editor is what the plug-in serves: each
// stream it does not serve, first, and each of doctor's findings of data
// the editor will not get (its errors) or gets as noise (16-bit PCM stored
// big-endian). Walks the file once more; nothing when it cannot be read.
std::vector<Loss> lossesOf(const inspect::EditorView& editor, const std::string& path);

}  // namespace corvalin
