#include "cli/platform/modules.h"

#include <dlfcn.h>

#include "base/wide_text.h"

namespace corvalin::platform {

void* openModule(const std::wstring& path, std::string& why) {
    void* module = dlopen(toUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        why = reason ? std::string(": ") + reason : std::string();
    }
    return module;
}

void (*moduleExport(void* module, const char* name))() {
    // Through void(*)() so that the cast states its intent to the compiler.
    return reinterpret_cast<void (*)()>(dlsym(module, name));
}

void closeModule(void* module) { dlclose(module); }

}  // namespace corvalin::platform
