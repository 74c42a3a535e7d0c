// The one file a decoder is started from on Windows, as Windows itself
// will open it, judged before it is started.
//
// CreateProcess reduces a program's path before it opens it: "." and
// "x\.." go, "/" becomes "\", the last part loses its trailing dots and
// spaces. It then hands a file whose name ends in .bat or .cmd to cmd.exe,
// which reads the command line again (program_search_win32.h). A check on
// the text as typed misses "dec.bat\." and "dec.bat\x\..", which Windows
// runs as dec.bat. So the importer reduces the path itself, as
// CreateProcess does (GetFullPathNameW), judges that path, and passes
// exactly that text to CreateProcessW as the application name: nothing
// between the check and the start can read the text another way.
#pragma once

#include <cstddef>

#include "importer/process/program_search_win32.h"

namespace ffmpeg_import::process {

// `text` with ".exe" appended when its last part (after the last `\` or
// `/`) has no '.' in it, into `program`: the extension CreateProcess adds
// to the program it takes from a command line, as it did when the
// importer left that to it. An application name gets none added by
// CreateProcess, so "C:\tools\ffmpeg" would otherwise name a file without
// an extension. False when the result does not fit.
bool with_default_extension(const wchar_t* text, wchar_t (&program)[kProgramPathCapacity]) noexcept;

// The full path Windows opens for `program` (relative to the current
// folder, reduced as above; a \\?\ path, which Windows opens as written,
// stays as it is), into `path`. False when there is none, or when that
// path is not to be started:
//   - it names a batch file: its last four characters are ".bat" or ".cmd"
//     in any case, which is what CreateProcess looks at. Judged on exactly
//     this text, so an 8.3 name such as DEC~1.BAT (of dec.batch) counts;
//   - it names a stream ("dec.bat::$DATA", "x.exe:y.bat"): a ':' other
//     than a drive's;
//   - its last part is empty or ends in a dot or space (not a file name
//     the reduction leaves), or, in a \\?\ path, any part is empty, "." or
//     "..", or ends in a dot or space, or the path holds a '/'.
bool program_to_start(const wchar_t* program, wchar_t (&path)[kProgramPathCapacity]) noexcept;

}  // namespace ffmpeg_import::process
