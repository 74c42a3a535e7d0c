/*
 * Loads the plug-in library, looks up its five exports, and checks its self-description and
 * importer table. Only after all of that does it call Init with the host's service record. Each
 * refusal unloads the library before returning. A successful Init sets linked_, the flag that
 * makes close call Shutdown before unloading. open starts with close, so opening again releases
 * whatever was loaded before.
 */
#include "reference_host/plugin_library.h"

#include <cstdio>

namespace import_clip {

namespace {

// Either pointer may be null; a null one is printed as "(null)".
void log_to_stderr(const char* source, const char* text) {
    std::fprintf(stderr, "%s: %s\n", source != nullptr ? source : "(null)", text != nullptr ? text : "(null)");
}

// The library keeps a pointer to this record from Init to Shutdown, so it
// lives as long as the program.
constexpr HostApi kHostApi = {sizeof(HostApi), 0, {nullptr, nullptr}, log_to_stderr, nullptr};

// Looks up one export by name. When it is absent, the name is appended to a comma-separated list,
// so two missing exports read "A, B".
template <typename Function>
bool find_export(const DynamicLibrary& library, const char* name, Function* out, std::string* missing) {
    *out = reinterpret_cast<Function>(library.symbol(name));
    if (*out == nullptr) {
        if (!missing->empty()) *missing += ", ";
        *missing += name;
    }
    return *out != nullptr;
}

}  // namespace

PluginLibrary::~PluginLibrary() { close(); }

void PluginLibrary::close() {
    // Shutdown is owed only after Init has succeeded; a library refused earlier is simply
    // unloaded.
    if (linked_) shutdown_();
    linked_ = false;
    library_.unload();
}

bool PluginLibrary::open(const std::string& path, std::string* error) {
    close();
    std::string reason;
    if (!library_.load(path, &reason)) {
        *error = "cannot load the plug-in library " + path + ": " + reason;
        return false;
    }

    std::string missing;
    bool complete = find_export(library_, "FovraPluginGetInfo", &get_info_, &missing);
    // find_export is placed before && complete, so every lookup still runs after one fails and the
    // message lists all the missing exports.
    complete = find_export(library_, "FovraPluginGetTable", &get_table_, &missing) && complete;
    complete = find_export(library_, "FovraPluginInit", &init_, &missing) && complete;
    complete = find_export(library_, "FovraPluginLastError", &last_error_, &missing) && complete;
    complete = find_export(library_, "FovraPluginShutdown", &shutdown_, &missing) && complete;
    if (!complete) {
        *error = path + " is not a plug-in: it does not export " + missing;
        library_.unload();
        return false;
    }

    info_ = get_info_();
    // A null info, or a different record size, API version or kind, means the library is not an
    // importer this host can drive.
    if (info_ == nullptr || info_->size != sizeof(PluginInfo) || info_->api_version != FOVRA_API_VERSION ||
        info_->kind != KIND_VIDEO_IMPORT) {
        *error = path + " is not a video importer for this host: ";
        if (info_ == nullptr)
            *error += "FovraPluginGetInfo returned null";
        else
            *error += "its PluginInfo reads size " + std::to_string(info_->size) + ", api_version " +
                      std::to_string(info_->api_version) + ", kind " + std::to_string(info_->kind) +
                      " (expected 40, 5, 6)";
        library_.unload();
        return false;
    }

    // The table is requested for the kind just checked.
    table_ = get_table_(static_cast<int32_t>(info_->kind));
    if (table_ == nullptr || table_->size != sizeof(ImporterTable)) {
        *error = path + " has no usable importer table: ";
        *error += table_ == nullptr ? std::string("FovraPluginGetTable returned null")
                                    : "its size is " + std::to_string(table_->size) + " (expected 56)";
        library_.unload();
        return false;
    }
    // Every slot this host calls is checked here, so later calls through importer() need no null
    // tests.
    if (table_->GetExtensions == nullptr || table_->GetParamCount == nullptr || table_->GetParams == nullptr ||
        table_->Begin == nullptr || table_->ReadFrame == nullptr || table_->End == nullptr) {
        *error = path + " has an importer table with an empty operation slot";
        library_.unload();
        return false;
    }

    // The plug-in keeps this record's address until Shutdown, which is why the record is a static
    // constant.
    StatusCode status = init_(&kHostApi);
    if (status != STATUS_OK) {
        *error = "FovraPluginInit refused the host: status " + std::to_string(status) + ": " + last_error_();
        // linked_ is still false here, so close will not call Shutdown for an Init that failed.
        library_.unload();
        return false;
    }
    linked_ = true;
    return true;
}

}  // namespace import_clip
