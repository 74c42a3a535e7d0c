// POSIX: stat first, so that a FIFO is never opened (opening its read end
// would release a writer waiting for FFmpeg, and closing it again would
// break that writer's pipe); opened non-blocking all the same, in case the
// name is swapped for a FIFO in between, and checked again once open.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "importer/clip/bytes/clip_file.h"

namespace ffmpeg_import {

ClipFile::ClipFile(const char* path) noexcept {
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
    int file;
    do {
        file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        close(file);
        return;
    }
    fd_ = file;
    size_ = static_cast<std::uint64_t>(status.st_size);
}

ClipFile::~ClipFile() {
    if (fd_ >= 0) close(fd_);
}

bool ClipFile::is_open() const noexcept { return fd_ >= 0; }

std::size_t ClipFile::read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept {
    if (fd_ < 0 || offset >= size_) return 0;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read_now = pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
        if (read_now > 0) got += static_cast<std::size_t>(read_now);
        else if (read_now == 0 || errno != EINTR) break;
    }
    return got;
}

}  // namespace ffmpeg_import
