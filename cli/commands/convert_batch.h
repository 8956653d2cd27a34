// corvalin convert --to FOLDER PATH...: every FLV file of the paths named,
// each into an AVI file of its own under FOLDER.
#pragma once

#include "cli/commands/arguments.h"

namespace corvalin {

int runBatchConvert(const Arguments& arguments);

}  // namespace corvalin
