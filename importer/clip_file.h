// The first bytes of the clip, for what they tell about how FFmpeg should
// read it (clip_start.h). One file per platform, as for the process layer.
//
// Only a regular file on a disk is read. Anything else is left alone and
// reads as nothing: a FIFO or a named pipe whose writer waits for FFmpeg
// (our open would take its one connection, or leave its writer with a
// broken pipe), a device, a console, a folder. The file is opened without
// inheritance, read from its start and closed again before Begin goes on.
#pragma once

#include <cstddef>

namespace ffmpeg_import::process {

// Reads up to `capacity` bytes from the start of the file at `path` (the
// host's narrow text, as FFmpeg will be given it) into `into`. Returns how
// many arrived: 0 when the file cannot be opened or read, or is not a
// regular file.
std::size_t read_clip_start(const char* path, unsigned char* into, std::size_t capacity) noexcept;

}  // namespace ffmpeg_import::process
