#include "importer/process/program_search_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ffmpeg_import::process {
namespace {

// A directory, or a file without an execute bit for us, is passed over,
// as execvp passes over what it cannot run. The effective ids decide, as
// they do for the exec itself.
bool is_executable_file(const char* path) {
    struct stat file;
    return stat(path, &file) == 0 && S_ISREG(file.st_mode) && faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

// True when the folder `folder`[0, length) holds the program; `found` then
// holds its full path.
bool holds_program(const char* folder, std::size_t length, const char* name, char (&found)[kProgramPathCapacity]) {
    const std::size_t name_length = std::strlen(name);
    if (length == 0 || folder[0] != '/' || length + 1 + name_length >= kProgramPathCapacity) return false;
    std::memcpy(found, folder, length);
    found[length] = '/';
    std::memcpy(found + length + 1, name, name_length + 1);
    return is_executable_file(found);
}

}  // namespace

bool names_a_folder(const char* decoder) noexcept { return std::strchr(decoder, '/') != nullptr; }

bool find_program(const char* name, char (&found)[kProgramPathCapacity]) noexcept {
    const char* path = std::getenv("PATH");
    char default_path[256];
    if (path == nullptr) {
        const std::size_t needed = confstr(_CS_PATH, default_path, sizeof default_path);
        if (needed == 0 || needed > sizeof default_path) return false;
        path = default_path;
    }
    for (const char* folder = path;;) {
        const char* end = std::strchr(folder, ':');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - folder) : std::strlen(folder);
        if (holds_program(folder, length, name, found)) return true;
        if (end == nullptr) return false;
        folder = end + 1;
    }
}

}  // namespace ffmpeg_import::process
