// POSIX: stat first, so that a FIFO is never opened (opening its read end
// would release a writer waiting for FFmpeg, and closing it again would
// break that writer's pipe); opened non-blocking all the same, in case the
// name is swapped for a FIFO in between, and checked again once open.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "importer/clip_file.h"

namespace ffmpeg_import::process {

std::size_t read_clip_start(const char* path, unsigned char* into, std::size_t capacity) noexcept {
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    int file;
    do {
        file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return 0;
    std::size_t got = 0;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        while (got < capacity) {
            const ssize_t read_now = read(file, into + got, capacity - got);
            if (read_now > 0) got += static_cast<std::size_t>(read_now);
            else if (read_now == 0 || errno != EINTR) break;
        }
    }
    close(file);
    return got;
}

}  // namespace ffmpeg_import::process
