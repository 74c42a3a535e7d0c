// One clip through the importer, as a host drives it: Begin, ReadFrame
// until the clean end, End - and End on every way out, so the decoder
// never outlives the import.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "reference_host/frame_sinks.h"
#include "reference_host/plugin_library.h"
#include "reference_host/progress.h"

namespace import_clip {

enum class ImportResult { finished, failed, interrupted };

struct ImportRequest {
    std::string clip;
    int width = 0;
    int height = 0;
    float fps = 0.0f;
    std::vector<ParamValue> values;
};

// Imports the clip, handing each frame to every sink in turn. Failures are
// described on `messages`; the caller gets only the result.
ImportResult import_frames(const PluginLibrary& plugin, const ImportRequest& request,
                           const std::vector<FrameSink*>& sinks, Progress* progress, std::FILE* messages);

}  // namespace import_clip
