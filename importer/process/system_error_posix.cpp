#include <string.h>

#include "importer/process/system_error.h"

namespace ffmpeg_import {
namespace {

// glibc gives GNU's strerror_r with _GNU_SOURCE (a text, perhaps a constant
// of its own) and the XSI one without (0 once it has filled the buffer).
[[maybe_unused]] const char* error_text(const char* gnu, const char*) { return gnu; }
[[maybe_unused]] const char* error_text(int xsi, const char* buffer) { return xsi == 0 ? buffer : nullptr; }

}  // namespace

void system_error_text(int code, char* text, std::size_t capacity) noexcept {
    if (capacity == 0) return;
    char buffer[256] = {};
    const char* words = error_text(strerror_r(code, buffer, sizeof buffer), buffer);
    if (words == nullptr || words[0] == '\0') words = "unknown error";
    std::size_t length = 0;
    for (; words[length] != '\0' && length + 1 < capacity; ++length) text[length] = words[length];
    text[length] = '\0';
}

}  // namespace ffmpeg_import
