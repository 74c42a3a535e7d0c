// The decoder command the plug-in builds for a clip, with the host's two
// settings at their defaults (start 0, executable "ffmpeg"); or, for
// comparison, the same command with the plain fit as its filter (scale
// with force_original_aspect_ratio=decrease, then the pad), which ignores
// the clip's pixel aspect.
#pragma once

#include <cstring>

#include "importer/decoder_command.h"

namespace bench {

enum class Filter { plugin, plain_fit };

bool build_default_command(const char* clip, int width, int height, ffmpeg_import::DecoderCommand* command,
                           Filter filter = Filter::plugin);

// "plain" names the plain fit on a tool's command line; anything else, or
// nothing, the plug-in's filter.
inline Filter filter_named(const char* name) {
    return name != nullptr && std::strcmp(name, "plain") == 0 ? Filter::plain_fit : Filter::plugin;
}

}  // namespace bench
