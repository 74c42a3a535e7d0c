// Windows: the path is widened as FFmpeg's CreateProcessA command line will
// be, made full as Windows makes it (against the current folder), judged
// (windows_path.h: never a named pipe or a device, however spelled), and
// exactly that full path is opened: for reading, with every sharing mode,
// so that nothing of ours stands in another program's way, and at
// identification level only, so that a pipe server behind a crafted path
// cannot act as the host's user. What opens as anything but a disk file (a
// console, a device) is closed unread.
#include <windows.h>

#include "importer/clip/bytes/clip_file.h"
#include "importer/clip/bytes/windows_path.h"
#include "importer/text/command_line_limits.h"
#include "importer/text/narrow_text_win32.h"

namespace ffmpeg_import {
namespace {

// A full path longer than this is not opened: the clip reads as nothing.
constexpr DWORD kFullPathCapacity = 2048;

}  // namespace

ClipFile::ClipFile(const char* path) noexcept {
    wchar_t wide[kCommandLineCapacity];
    wchar_t full[kFullPathCapacity];
    if (!widen(path, wide)) return;
    const DWORD length = GetFullPathNameW(wide, kFullPathCapacity, full, nullptr);
    if (length == 0 || length >= kFullPathCapacity || is_pipe_or_device_path(full)) return;
    HANDLE file = CreateFileW(full, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return;
    }
    handle_ = file;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

ClipFile::~ClipFile() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

bool ClipFile::is_open() const noexcept { return handle_ != nullptr; }

std::size_t ClipFile::read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept {
    if (handle_ == nullptr || offset >= size_) return 0;
    std::size_t got = 0;
    while (got < size) {
        // A positioned read on a handle opened for synchronous reads.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + got);
        at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
        const DWORD wanted = static_cast<DWORD>(size - got < (1u << 20) ? size - got : 1u << 20);
        DWORD read_now = 0;
        if (!ReadFile(handle_, into + got, wanted, &read_now, &at) || read_now == 0) break;
        got += read_now;
    }
    return got;
}

}  // namespace ffmpeg_import
