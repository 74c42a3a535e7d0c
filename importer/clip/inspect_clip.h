// Reads what a clip's header tells the decoder command (clip_facts.h):
// each container's reader in turn, over one bounded window of the clip's
// bytes.
#pragma once

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/clip_facts.h"

namespace ffmpeg_import {

// The facts of the clip file at `path`: the defaults when it is not a
// regular file or cannot be read. Its window and the file's handle live
// in this call's own frame, gone before Begin goes on to start FFmpeg.
ClipFacts inspect_clip_file(const char* path) noexcept;

// The same over any source (the tests and fuzz targets give memory).
ClipFacts inspect_clip(ClipSource& source) noexcept;

}  // namespace ffmpeg_import
