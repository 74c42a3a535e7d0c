// The decoder command the plug-in builds for a clip (from what the clip's
// header tells, as Begin reads it), with the host's two settings at their
// defaults (start 0, executable "ffmpeg"); or, for comparison, the same
// command with the plain fit as its filter (scale with
// force_original_aspect_ratio=decrease, then the pad), which ignores the
// clip's pixel aspect; or the plug-in's command as if the header gave no
// colour (what an HDR clip gets from an FFmpeg without zscale).
#pragma once

#include <cstring>

#include "importer/command/decoder_command.h"

namespace bench {

enum class Filter { plugin, plain_fit, unconverted };

bool build_default_command(const char* clip, int width, int height, ffmpeg_import::DecoderCommand* command,
                           Filter filter = Filter::plugin);

// "plain" names the plain fit on a tool's command line, "unconverted" the
// plug-in's without the colour; anything else, or nothing, the plug-in's.
inline Filter filter_named(const char* name) {
    if (name != nullptr && std::strcmp(name, "plain") == 0) return Filter::plain_fit;
    if (name != nullptr && std::strcmp(name, "unconverted") == 0) return Filter::unconverted;
    return Filter::plugin;
}

}  // namespace bench
