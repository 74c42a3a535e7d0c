// Windows: the path is widened as FFmpeg's CreateProcessA command line will
// be, and opened for reading with every sharing mode, so that nothing of
// ours stands in another program's way, and at identification level only,
// so that a pipe server behind a crafted path cannot act as the host's
// user. Paths in the device namespaces (\\.\ and \\?\, except a drive or
// a share behind \\?\) are not opened at all: a named pipe there would
// lose its one connection to us.
#include <windows.h>

#include <cwchar>

#include "importer/clip_file.h"
#include "importer/decoder_command.h"
#include "importer/narrow_text_win32.h"

namespace ffmpeg_import::process {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool in_device_namespace(const wchar_t* path) {
    if (!(is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'.' || path[2] == L'?') &&
          is_separator(path[3])))
        return false;
    const wchar_t* rest = path + 4;
    const bool drive = ((rest[0] | 0x20) >= L'a' && (rest[0] | 0x20) <= L'z') && rest[1] == L':' &&
                       is_separator(rest[2]);
    const bool share = path[2] == L'?' && _wcsnicmp(rest, L"UNC", 3) == 0 && is_separator(rest[3]);
    return !(drive || share);
}

}  // namespace

std::size_t read_clip_start(const char* path, unsigned char* into, std::size_t capacity) noexcept {
    wchar_t wide[kCommandCapacity];
    if (!widen(path, wide) || in_device_namespace(wide)) return 0;
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::size_t got = 0;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        while (got < capacity) {
            DWORD read_now = 0;
            const DWORD wanted = static_cast<DWORD>(capacity - got < 1u << 20 ? capacity - got : 1u << 20);
            if (!ReadFile(file, into + got, wanted, &read_now, nullptr) || read_now == 0) break;
            got += read_now;
        }
    }
    CloseHandle(file);
    return got;
}

}  // namespace ffmpeg_import::process
