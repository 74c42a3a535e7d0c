#include "importer/process/program_search_win32.h"

#include <windows.h>

#include <cwchar>

namespace ffmpeg_import::process {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// X:\... or a UNC name (\\server\share, \\?\...). "X:" alone, "X:bin" and
// "\bin" depend on the current drive or folder, like "." and "bin".
bool is_absolute_folder(const wchar_t* folder, std::size_t length) {
    if (length >= 3 && is_ascii_letter(folder[0]) && folder[1] == L':' && is_separator(folder[2])) return true;
    return length >= 3 && is_separator(folder[0]) && is_separator(folder[1]);
}

bool is_regular_file(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The candidate path, built in `found`: a folder written there first, then
// the program's name joined to it.
class Candidate {
public:
    Candidate(const wchar_t* name, wchar_t (&found)[kProgramPathCapacity])
        : name_(name), found_(found), add_exe_(std::wcschr(name, L'.') == nullptr) {}

    wchar_t* folder_buffer() { return found_; }

    // True when the folder in found_[0, length) holds the program; found_
    // then holds its full path.
    bool holds_program(std::size_t length) {
        if (length == 0 || length >= kProgramPathCapacity) return false;
        const bool needs_separator = !is_separator(found_[length - 1]);
        const std::size_t name_length = std::wcslen(name_);
        const std::size_t total = length + (needs_separator ? 1 : 0) + name_length + (add_exe_ ? 4 : 0);
        if (total >= kProgramPathCapacity) return false;
        wchar_t* end = found_ + length;
        if (needs_separator) *end++ = L'\\';
        std::wmemcpy(end, name_, name_length);
        end += name_length;
        if (add_exe_) {
            std::wmemcpy(end, L".exe", 4);
            end += 4;
        }
        *end = L'\0';
        return is_regular_file(found_);
    }

private:
    const wchar_t* name_;
    wchar_t* found_;
    bool add_exe_;
};

bool in_host_folder(Candidate& candidate) {
    wchar_t* folder = candidate.folder_buffer();
    const DWORD length = GetModuleFileNameW(nullptr, folder, kProgramPathCapacity);
    if (length == 0 || length >= kProgramPathCapacity) return false;  // none, or cut short
    std::size_t end = length;
    while (end > 0 && !is_separator(folder[end - 1])) --end;
    return candidate.holds_program(end);
}

bool in_system_folder(Candidate& candidate, UINT(WINAPI* folder_of)(LPWSTR, UINT)) {
    const UINT length = folder_of(candidate.folder_buffer(), kProgramPathCapacity);
    return length > 0 && length < kProgramPathCapacity && candidate.holds_program(length);
}

// The value of PATH in an environment block ("NAME=value\0...\0\0"), whose
// names Windows compares without regard to case.
const wchar_t* path_value(const wchar_t* environment) {
    for (const wchar_t* entry = environment; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (std::wcslen(entry) >= 5 && (entry[0] | 0x20) == L'p' && (entry[1] | 0x20) == L'a' &&
            (entry[2] | 0x20) == L't' && (entry[3] | 0x20) == L'h' && entry[4] == L'=')
            return entry + 5;
    }
    return nullptr;
}

// PATH's folders in order, split at ';' outside double quotes, the quotes
// dropped (as cmd.exe reads them). Each folder is copied into the
// candidate's buffer as it is read, so PATH needs no copy of its own.
bool on_path(Candidate& candidate, const wchar_t* value) {
    wchar_t* folder = candidate.folder_buffer();
    std::size_t length = 0;
    bool quoted = false;
    bool too_long = false;
    for (const wchar_t* c = value;; ++c) {
        if (*c == L'\0' || (*c == L';' && !quoted)) {
            if (!too_long && is_absolute_folder(folder, length) && candidate.holds_program(length)) return true;
            if (*c == L'\0') return false;
            length = 0;
            too_long = false;
        } else if (*c == L'"') {
            quoted = !quoted;
        } else if (length + 1 < kProgramPathCapacity) {
            folder[length++] = *c;
        } else {
            too_long = true;
        }
    }
}

}  // namespace

bool names_a_folder(const wchar_t* decoder) noexcept { return std::wcspbrk(decoder, L"\\/:") != nullptr; }

bool find_program(const wchar_t* name, wchar_t (&found)[kProgramPathCapacity]) noexcept {
    Candidate candidate(name, found);
    if (in_host_folder(candidate)) return true;
    if (in_system_folder(candidate, GetSystemDirectoryW) || in_system_folder(candidate, GetWindowsDirectoryW))
        return true;
    // The system's snapshot of the environment: taken under its lock, so a
    // thread changing PATH meanwhile cannot cut the value read here.
    wchar_t* environment = GetEnvironmentStringsW();
    if (environment == nullptr) return false;
    const wchar_t* path = path_value(environment);
    const bool found_on_path = path != nullptr && on_path(candidate, path);
    FreeEnvironmentStringsW(environment);
    return found_on_path;
}

}  // namespace ffmpeg_import::process
