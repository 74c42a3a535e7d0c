#include "importer/process/missing_interpreter_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace ffmpeg_import::process {
namespace {

// Linux reads this much of a script for its #! line (BINPRM_BUF_SIZE).
constexpr std::size_t kFirstLineBytes = 256;

// `text` (up to `length` bytes, or its NUL) into `into`, cut to fit, its
// control characters shown as '?'.
void copy_shown(const char* text, std::size_t length, char* into, std::size_t capacity) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < length && text[i] != '\0' && at + 1 < capacity; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        into[at++] = byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
    into[at] = '\0';
}

std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}  // namespace

void describe_missing_program(const char* program, StartFailure* failure) noexcept {
    // Non-blocking: a FIFO named as the program must not hold Begin.
    const int fd = open(program, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return;
    }
    char line[kFirstLineBytes];
    ssize_t got = 0;
    do {
        got = read(fd, line, sizeof line);
    } while (got < 0 && errno == EINTR);
    close(fd);
    copy_shown(program, text_length(program), failure->found, sizeof failure->found);
    if (got < 2 || line[0] != '#' || line[1] != '!') return;
    // As the kernel reads it: blanks after #!, then the interpreter up to
    // the next blank or the line's end. A carriage return is part of it.
    std::size_t from = 2;
    const auto length = static_cast<std::size_t>(got);
    while (from < length && (line[from] == ' ' || line[from] == '\t')) ++from;
    std::size_t to = from;
    while (to < length && line[to] != ' ' && line[to] != '\t' && line[to] != '\n' && line[to] != '\0') ++to;
    copy_shown(line + from, to - from, failure->interpreter, sizeof failure->interpreter);
}

}  // namespace ffmpeg_import::process
