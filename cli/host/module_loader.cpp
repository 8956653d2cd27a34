#include "module_loader.h"

#include "host/wide_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvalin {

LoadedModule::~LoadedModule() { unload(); }

bool LoadedModule::load(const std::wstring& path, std::string& error) {
    unload();
#if defined(_WIN32)
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        error = "cannot load the plug-in module " + toUtf8(path) + " (error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC entry = GetProcAddress(module, "VDGetPluginInfo");
    handle_ = module;
#else
    void* module = dlopen(toUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        error = "cannot load the plug-in module " + toUtf8(path) + (reason ? ": " : "") +
                (reason ? reason : "");
        return false;
    }
    void* entry = dlsym(module, "VDGetPluginInfo");
    handle_ = module;
#endif
    if (!entry) {
        error = "the module " + toUtf8(path) + " does not export VDGetPluginInfo";
        unload();
        return false;
    }
    // Through void(*)() so that the cast states its intent to the compiler.
    getPluginInfo_ = reinterpret_cast<GetPluginInfoFunction>(reinterpret_cast<void (*)()>(entry));
    return true;
}

void LoadedModule::unload() {
    if (handle_) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
    handle_ = nullptr;
    getPluginInfo_ = nullptr;
}

const PluginInfo* const* LoadedModule::pluginList() const {
    return getPluginInfo_ ? getPluginInfo_() : nullptr;
}

}  // namespace corvalin
