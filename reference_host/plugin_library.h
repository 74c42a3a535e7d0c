// The plug-in as a host sees it: a library loaded by path, its five exports
// found by name, its self-description and importer table checked, and the
// host's services handed over. Shutdown and unloading happen in that order
// when the object goes away.
#pragma once

#include <string>

#include "abi/plugin_abi.h"
#include "reference_host/dynamic_library.h"

namespace import_clip {

class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // Loads and checks the library, then links the host. On refusal returns
    // false with a message naming what is wrong; nothing stays loaded.
    bool open(const std::string& path, std::string* error);

    const PluginInfo& info() const { return *info_; }
    const ImporterTable& importer() const { return *table_; }
    const char* last_error() const { return last_error_(); }

private:
    void close();

    DynamicLibrary library_;
    FovraPluginGetInfoFn get_info_ = nullptr;
    FovraPluginGetTableFn get_table_ = nullptr;
    FovraPluginInitFn init_ = nullptr;
    FovraPluginLastErrorFn last_error_ = nullptr;
    FovraPluginShutdownFn shutdown_ = nullptr;
    const PluginInfo* info_ = nullptr;
    const ImporterTable* table_ = nullptr;
    bool linked_ = false;
};

}  // namespace import_clip
