// Loading a module by path and taking its exports, the system's way:
// dlopen on Linux, LoadLibraryW on Windows.
#pragma once

#include <string>

namespace corvalin::platform {

// The module at path, loaded, or null with what the system said of it in
// why: ": REASON" after the path on Linux (empty when it says nothing), " (error
// N)" on Windows.
void* openModule(const std::wstring& path, std::string& why);
// The module's export of that name, or null.
void (*moduleExport(void* module, const char* name))();
void closeModule(void* module);

}  // namespace corvalin::platform
