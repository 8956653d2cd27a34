// The file report the host shows on request: codecs, picture size, frame
// rates, bit rates, audio properties and the largest timing error, all taken
// from the record that open filled.
#pragma once

#include <string>

#include "analysis/flv_file_data.h"
#include "host/abi.h"

namespace corvalin {

// The report's text, lines separated by "\r\n", no line break at the end.
std::string buildReportText(const FlvFileData& data);

// Shows the text: a modal message box owned by parent on Windows; elsewhere
// the text exactly as built on standard output, flushed, so that a host
// without windows can capture it. Throws nothing.
void showReport(const FlvFileData& data, HostWindow parent);

}  // namespace corvalin
