#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "reference_host/dynamic_library.h"

namespace import_clip {

bool DynamicLibrary::load(const std::string& path, std::string* error) {
    unload();
    // dlopen searches the library path for a bare name; a host loads the
    // file it was given, so make the name a path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
        return false;
    }
    return true;
}

void DynamicLibrary::unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

std::string own_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string folder(path, static_cast<std::size_t>(length));
    return folder.substr(0, folder.rfind('/') + 1);
}

const char* plugin_file_name() { return "libffmpeg_import.so"; }

}  // namespace import_clip
