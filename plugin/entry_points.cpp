// Four of the five exports: self-description, linking and unlinking the
// host, and the last failure text. (FovraPluginGetTable lives with the
// importer.) None of them throws or depends on another being called first.
#include "abi/plugin_abi.h"
#include "plugin/plugin_state.h"
#include "plugin/status_texts.h"

namespace {

constexpr FovraPluginInfo kPluginInfo = {
    /*size=*/sizeof(FovraPluginInfo),
    /*api_version=*/FOVRA_API_VERSION,
    /*kind=*/FOVRA_KIND_VIDEO_IMPORT,
    /*reserved=*/0,
    /*id=*/ffmpeg_import::kPluginId,
    /*name=*/"Video (ffmpeg)",
    /*version=*/"1.0",
};

}  // namespace

FOVRA_EXPORT const FovraPluginInfo* FovraPluginGetInfo(void) { return &kPluginInfo; }

FOVRA_EXPORT FovraStatusCode FovraPluginInit(const FovraHostApi* api) {
    // A refused record leaves the previously linked host in force.
    if (api == nullptr || api->size < FOVRA_HOST_API_MIN_SIZE)
        return ffmpeg_import::fail(FOVRA_STATUS_BAD_ARGUMENT, ffmpeg_import::text::kBadHostApi);
    ffmpeg_import::set_host(api);
    return FOVRA_STATUS_OK;
}

FOVRA_EXPORT const char* FovraPluginLastError(void) { return ffmpeg_import::last_error(); }

FOVRA_EXPORT void FovraPluginShutdown(void) { ffmpeg_import::set_host(nullptr); }
