// Loading a shared library at run time and finding its exports by name:
// LoadLibraryA / GetProcAddress on Windows, dlopen / dlsym elsewhere.
#pragma once

#include <string>

namespace import_clip {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary() { unload(); }

    // Loads `path`; on failure returns false and fills `error` with the
    // platform's reason.
    bool load(const std::string& path, std::string* error);
    void unload();

    // The export named `name`, or null.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The folder this program was started from, with a trailing separator.
std::string own_folder();

// The plug-in's file name on this platform.
const char* plugin_file_name();

}  // namespace import_clip
