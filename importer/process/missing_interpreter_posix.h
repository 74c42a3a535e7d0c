// Why POSIX says a program that is there does not exist: posix_spawn (the
// kernel's execve) gives ENOENT for a script whose #! line names an
// interpreter that is missing, or that ends in a carriage return (a script
// saved on Windows), and for a program whose loader is missing. The
// system's words name neither the file started nor its interpreter.
#pragma once

#include "importer/process/process.h"

namespace ffmpeg_import::process {

// After a start that failed with ENOENT: where `program` opens as a regular
// file, its path goes into failure->found and, where its first line
// begins with #!, the interpreter that line names into
// failure->interpreter, its control characters shown as '?'. Reads at most
// the first 256 bytes, into the stack; allocates nothing.
void describe_missing_program(const char* program, StartFailure* failure) noexcept;

}  // namespace ffmpeg_import::process
