// The decoder command the plug-in builds for a clip, with the host's two
// settings at their defaults (start 0, executable "ffmpeg").
#pragma once

#include "importer/decoder_command.h"

namespace bench {

bool build_default_command(const char* clip, int width, int height,
                           ffmpeg_import::DecoderCommand* command);

}  // namespace bench
