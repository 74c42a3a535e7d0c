// The host's log line for a decoder that could not be started: which
// program, which step failed and the system's own reason, for example
//
//   could not start "/opt/ffmpeg/bin/ffmpeg": posix_spawn failed with errno 13 (Permission denied)
//   could not start "ffmpeg": CreateProcessW failed with error 193 (%1 is not a valid Win32 application.)
//   could not start "ffmpeg": no such program in PATH's folders
//   could not start "ffmpeg": posix_spawn failed with errno 2 (No such file or directory): the file
//       found, "/home/u/bin/ffmpeg", is a script whose interpreter, "/usr/bin/python9", is missing or
//       cannot be run
//
// Begin's status and last error stay as they are ("could not start ffmpeg
// - is it installed / on PATH?"); this line tells a host author why.
#pragma once

#include <cstddef>

#include "importer/process/process.h"

namespace ffmpeg_import {

// The line, into `line` (`capacity` bytes with the NUL), cut to fit.
// `program` is the "host.ffmpeg" text as given, its control characters
// shown as '?', so the line stays one line.
void format_start_failure(const char* program, const process::StartFailure& failure, char* line,
                          std::size_t capacity) noexcept;

// Formats the line on the stack and hands it to the host's log. Unlike the
// plug-in's other lines, its text lives only for the call.
void log_start_failure(const char* program, const process::StartFailure& failure) noexcept;

}  // namespace ffmpeg_import
