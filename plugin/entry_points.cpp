// Four of the five exports: self-description, linking and unlinking the
// host, and the last failure text. (FovraPluginGetTable lives with the
// importer.) None of them throws or depends on another being called first.
#include "abi/plugin_abi.h"
#include "ffmpeg_import_version.h"
#include "plugin/plugin_state.h"
#include "plugin/product_names.h"
#include "plugin/status_texts.h"

namespace {

constexpr PluginInfo kPluginInfo = {
    /*size=*/sizeof(PluginInfo),
    /*api_version=*/FOVRA_API_VERSION,
    /*kind=*/KIND_VIDEO_IMPORT,
    /*reserved=*/0,
    /*id=*/ffmpeg_import::PLUGIN_ID,
    /*name=*/FFMPEG_IMPORT_DISPLAY_NAME,
    /*version=*/FFMPEG_IMPORT_PLUGIN_VERSION_TEXT,
};

}  // namespace

FOVRA_EXPORT const PluginInfo* FovraPluginGetInfo(void) { return &kPluginInfo; }

FOVRA_EXPORT StatusCode FovraPluginInit(const HostApi* api) {
    // A refused record leaves the previously linked host in force.
    if (api == nullptr || api->size < FOVRA_HOST_API_MIN_SIZE)
        return ffmpeg_import::fail(STATUS_BAD_ARGUMENT, ffmpeg_import::text::kBadHostApi);
    ffmpeg_import::host.store(api, std::memory_order_relaxed);
    return STATUS_OK;
}

FOVRA_EXPORT const char* FovraPluginLastError(void) { return ffmpeg_import::last_error.load(std::memory_order_relaxed); }

FOVRA_EXPORT void FovraPluginShutdown(void) { ffmpeg_import::host.store(nullptr, std::memory_order_relaxed); }
