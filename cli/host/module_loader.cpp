/*
 * Opens a plug-in module, keeps its one entry point and closes it again. load drops the module
 * held before it opens the next, and unload clears both members, so pluginList answers null
 * whenever no module is loaded.
 */
#include "module_loader.h"

#include "base/wide_text.h"
#include "cli/platform/modules.h"

namespace corvalin {

LoadedModule::~LoadedModule() { unload(); }

bool LoadedModule::load(const std::wstring& path, std::string& error) {
    unload();
    std::string why;
    void* module = platform::openModule(path, why);
    if (!module) {
        error = "cannot load the plug-in module " + toUtf8(path) + why;
        return false;
    }
    handle_ = module;
    void (*entry)() = platform::moduleExport(module, "VDGetPluginInfo");
    if (!entry) {
        error = "the module " + toUtf8(path) + " does not export VDGetPluginInfo";
        // handle_ is already set here, so unload closes the module that lacks the export.
        unload();
        return false;
    }
    getPluginInfo_ = reinterpret_cast<GetPluginInfoFunction>(entry);
    return true;
}

void LoadedModule::unload() {
    if (handle_) platform::closeModule(handle_);
    handle_ = nullptr;
    getPluginInfo_ = nullptr;
}

const PluginInfo* const* LoadedModule::pluginList() const {
    return getPluginInfo_ ? getPluginInfo_() : nullptr;
}

}  // namespace corvalin
