/*
 * Windows side of DynamicLibrary and the folder lookup: load silences system error boxes around
 * LoadLibraryA and turns a failure into readable text, symbol wraps GetProcAddress, and own_folder
 * trims the executable's path.
 */
#include <windows.h>

#include "reference_host/dynamic_library.h"

namespace import_clip {

namespace {

std::string last_error_text() {
    DWORD code = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    // Strips the line break and full stops at the end of the system message so it reads well after
    // the colon.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    std::string reason = "LoadLibraryA failed with error " + std::to_string(code);
    return length > 0 ? reason + ": " + text : reason;
}

}  // namespace

bool DynamicLibrary::load(const std::string& path, std::string* error) {
    unload();
    // No "missing DLL" dialog box for a bad path: report it instead.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    handle_ = LoadLibraryA(path.c_str());
    // Restores the process-wide mode, so the change lasts for this one load only.
    SetErrorMode(previous);
    if (handle_ == nullptr) {
        *error = last_error_text();
        return false;
    }
    return true;
}

void DynamicLibrary::unload() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string own_folder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut, so this falls back to the current folder.
    if (length == 0 || length >= MAX_PATH) return ".\\";
    std::string folder(path, length);
    // Either separator counts; with none, npos + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

const char* plugin_file_name() { return "ffmpeg_import.dll"; }

}  // namespace import_clip
