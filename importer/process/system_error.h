// The system's own words for an error code, for the host's log: strerror_r
// for an errno (POSIX), FormatMessageA for a GetLastError() code (Windows,
// in the user's language and the ANSI code page).
#pragma once

#include <cstddef>

namespace ffmpeg_import {

// Writes the text for `code` into `text` (`capacity` bytes with the NUL),
// cut to fit, with line breaks and trailing spaces taken out. Never fails:
// a code the system has no words for gives "unknown error".
void system_error_text(int code, char* text, std::size_t capacity) noexcept;

}  // namespace ffmpeg_import
