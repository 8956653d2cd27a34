// corvalin doctor's look at one file: its own walk over the file and what
// the loaded plug-in serves from it, put together into findings.
#pragma once

#include <string>

#include "cli/plugin_host.h"
#include "inspect/diagnosis.h"

namespace corvalin {

// Walks the file, opens it through the plug-in the editor's way and takes
// what its sources serve. A file that cannot be read or opened is a finding
// of level error, never a failure. Breaches of the protocol go to host.log().
inspect::Diagnosis examineFile(PluginHost& host, const std::string& path);

}  // namespace corvalin
