/*
 * Loads plug-in libraries, looks up their exports and unloads them. A failed load returns null and
 * puts the error number into why, ready to be appended to a message.
 */
#include "cli/platform/modules.h"

#include "cli/platform/windows/system.h"

namespace corvalin::platform {

void* openModule(const std::wstring& path, std::string& why) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) why = " (error " + std::to_string(GetLastError()) + ")";
    return module;
}

void (*moduleExport(void* module, const char* name))() {
    return reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace corvalin::platform
