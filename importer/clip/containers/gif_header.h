// A GIF is told by its signature alone, not by its file name: a GIF renamed
// .mp4 is still one.
#pragma once

#include "importer/clip/bytes/clip_bytes.h"

namespace ffmpeg_import {

// True when the clip starts with "GIF87a" or "GIF89a".
bool read_gif_signature(ClipBytes& clip) noexcept;

}  // namespace ffmpeg_import
