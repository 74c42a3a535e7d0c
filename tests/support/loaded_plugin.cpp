#include "tests/support/loaded_plugin.h"

#include <filesystem>
#include <string>

#include "tests/support/fake_decoder_run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace test_support {

LoadedPlugin::LoadedPlugin() {
    const std::string folder = std::filesystem::path(fake_decoder_path()).parent_path().string();
#ifdef _WIN32
    module_ = LoadLibraryA((folder + "\\ffmpeg_import.dll").c_str());
#else
    module_ = dlopen((folder + "/libffmpeg_import.so").c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

LoadedPlugin::~LoadedPlugin() {
#ifdef _WIN32
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
#else
    if (module_ != nullptr) dlclose(module_);
#endif
}

void* LoadedPlugin::find_symbol(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
    return dlsym(module_, name);
#endif
}

}  // namespace test_support
