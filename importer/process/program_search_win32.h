// Finding the decoder on Windows when its name has no folder.
//
// CreateProcess with no application name looks in the host's program
// folder, then in the current folder, then the system folders and PATH. A
// host's current folder is often the folder of the document it opened (a
// share, an unpacked download): whoever can drop an ffmpeg.exe there would
// run code the moment a clip is imported. So the importer searches itself,
// never in the current folder, and starts exactly the file it found, once
// program_path_win32.h has judged it (never a batch file).
#pragma once

#include <cstddef>

namespace ffmpeg_import::process {

// Wide characters, with the NUL. Longer candidates are passed over.
inline constexpr std::size_t kProgramPathCapacity = 1024;

// True when the decoder text, already widened, names a folder (`\`, `/`
// or a drive's `:`): the user's explicit choice, started as Windows
// opens it, relative to the current folder when it is relative
// (program_path_win32.h). Judged on wide
// characters: in a double-byte code page such as 932 the second byte of a
// letter may be 0x5C, which the narrow text would take for a `\`.
bool names_a_folder(const wchar_t* decoder) noexcept;

// Looks for the program `name` (no folder in it; ".exe" is appended when it
// has no extension) in, in order:
//   1. the folder of the host's executable,
//   2. the system folder, then the Windows folder,
//   3. each folder of the host's PATH that is absolute (X:\... or \\...);
//      empty and relative entries ("." and "bin" alike) are skipped.
// The first regular file wins and is written to `found`. False when there
// is none. Allocates nothing of its own and uses little stack, however long
// PATH is.
bool find_program(const wchar_t* name, wchar_t (&found)[kProgramPathCapacity]) noexcept;

}  // namespace ffmpeg_import::process
