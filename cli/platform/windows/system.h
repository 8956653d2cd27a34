// What the Windows parts of the platform layer share: the system's headers
// and its text for the last error.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

namespace corvalin::platform {

inline std::string lastErrorText() { return std::system_category().message(int(GetLastError())); }

}  // namespace corvalin::platform
