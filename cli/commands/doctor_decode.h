// doctor --decode: every picture decoded and every sound sample read through
// the module, and what its decoders say they met, asked through corvalin's
// own interface (Cdmg) of the video decoder and of the audio source.
#pragma once

#include <string>
#include <vector>

#include "cli/host/plugin_host.h"
#include "inspect/diagnosis.h"

namespace corvalin {

// picture-damaged and sound-damaged, each where the decoder or the source
// answers the interface and met damage; nothing for a stream the module does
// not decode. Breaches of the protocol go to log.
std::vector<inspect::Finding> damageFindings(HostedFile& file, ProtocolLog& log);

}  // namespace corvalin
