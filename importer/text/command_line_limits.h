// The longest texts a decoder's start takes, each with its NUL: the
// program's name (the "host.ffmpeg" text as the host gives it) and the
// whole command line (the clip's path is never longer). The command is
// built within them, and the process and clip rooms widen them into wide
// buffers of the same sizes on Windows.
#pragma once

#include <cstddef>

namespace ffmpeg_import {

inline constexpr std::size_t kProgramNameCapacity = 260;
inline constexpr std::size_t kCommandLineCapacity = 1400;

}  // namespace ffmpeg_import
