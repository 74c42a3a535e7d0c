/*
 * Fills the caller's buffer with the system's message for a GetLastError code, made into one line,
 * or "unknown error" when the system gives none.
 */
#include <windows.h>

#include "importer/process/system_error.h"

namespace ffmpeg_import {

void system_error_text(int code, char* text, std::size_t capacity) noexcept {
    if (capacity == 0) return;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, text, static_cast<DWORD>(capacity), nullptr);
    // Zero also when the message does not fit `capacity`; the fallback is cut to fit just the
    // same.
    if (length == 0) {
        constexpr char kUnknown[] = "unknown error";
        std::size_t i = 0;
        for (; kUnknown[i] != '\0' && i + 1 < capacity; ++i) text[i] = kUnknown[i];
        text[i] = '\0';
        return;
    }
    // Messages end in "\r\n" and some hold more line breaks: one line.
    std::size_t end = length;
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    while (end > 0 && text[end - 1] == ' ') --end;
    text[end] = '\0';
}

}  // namespace ffmpeg_import
