// The host side of the module boundary, as the editor does it: load the module
// by path, take its one export and call it. Our command-line host, the tests
// and the Windows check all reach the plug-in through this and nothing else.
#pragma once

#include <string>

#include "host/records.h"

namespace corvalin {

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loads the module and looks up VDGetPluginInfo. On failure returns false
    // and leaves a message naming the path in error.
    bool load(const std::wstring& path, std::string& error);
    void unload();

    // What VDGetPluginInfo returns: the null-terminated plug-in list.
    const PluginInfo* const* pluginList() const;

private:
    void* handle_ = nullptr;
    GetPluginInfoFunction getPluginInfo_ = nullptr;
};

}  // namespace corvalin
