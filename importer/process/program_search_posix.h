// Finding the decoder on POSIX when its name has no folder.
//
// posix_spawnp and execvp take an empty PATH entry (a leading or trailing
// ':', or '::') and a relative one ('.', 'bin') as the current folder or
// relative to it. A host's current folder is often the folder of the
// document it opened: whoever can drop an 'ffmpeg' there would run code
// the moment a clip is imported. So the importer searches PATH itself,
// its absolute folders only, and starts exactly the file it found, as the
// Windows build does (program_search_win32.h).
#pragma once

#include <cstddef>

namespace ffmpeg_import::process {

// Bytes, with the NUL. Longer candidates are passed over. The path lives
// on the stack of Begin, whose host thread may have as little as 16 KiB:
// 1024, as on Windows, is room for any folder a program is installed in.
inline constexpr std::size_t kProgramPathCapacity = 1024;

// True when the decoder text names a folder (a `/`): the user's explicit
// choice, started as given, relative to the current folder when it is
// relative.
bool names_a_folder(const char* decoder) noexcept;

// Looks for the program `name` (no `/` in it) in each folder of PATH that
// is absolute, in order; empty and relative entries are skipped. With PATH
// unset, the system's default path (confstr's _CS_PATH, what posix_spawnp
// uses then) is searched the same way. The first regular file that this
// process may execute wins and is written to `found`. False when there is
// none. Allocates nothing.
bool find_program(const char* name, char (&found)[kProgramPathCapacity]) noexcept;

}  // namespace ffmpeg_import::process
