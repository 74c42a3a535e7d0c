#include "importer/process/program_path_win32.h"

#include <windows.h>

#include <cwchar>

namespace ffmpeg_import::process {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The name after the last separator.
const wchar_t* last_part(const wchar_t* path) {
    const wchar_t* part = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c)
        if (is_separator(*c)) part = c + 1;
    return part;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool is_verbatim(const wchar_t* path) { return starts_with(path, L"\\\\?\\"); }

// CreateProcess hands a file that is not a program image to cmd.exe when
// the last four characters of its path are ".bat" or ".cmd", in any case.
bool names_a_batch_file(const wchar_t* path, std::size_t length) {
    if (length < 4 || path[length - 4] != L'.') return false;
    const wchar_t* extension = path + length - 3;
    auto is = [extension](const wchar_t* lower) {
        for (int i = 0; i < 3; ++i)
            if ((extension[i] | 0x20) != lower[i]) return false;
        return true;
    };
    return is(L"bat") || is(L"cmd");
}

// A drive's colon ("X:\", "\\?\X:\", "\\.\X:\") is the only one in a file's
// path; any other one names a stream of the file before it.
bool names_a_stream(const wchar_t* path) {
    const std::size_t root = is_verbatim(path) || starts_with(path, L"\\\\.\\") ? 4 : 0;
    const bool has_drive = is_ascii_letter(path[root]) && path[root + 1] == L':';
    for (const wchar_t* c = path; *c != L'\0'; ++c)
        if (*c == L':' && !(has_drive && c == path + root + 1)) return true;
    return false;
}

// A part that the reduction would have left as it is: not empty, and not
// ending in a dot or space (which also rules out "." and "..").
bool is_plain_part(const wchar_t* part, std::size_t length) {
    return length > 0 && part[length - 1] != L'.' && part[length - 1] != L' ';
}

// A \\?\ path is opened as written: each part must be one the reduction
// would not have changed, so that Windows and this check read it alike.
bool has_only_plain_parts(const wchar_t* path) {
    const wchar_t* part = path + 4;
    for (const wchar_t* c = part;; ++c) {
        if (*c == L'/') return false;
        if (*c != L'\\' && *c != L'\0') continue;
        if (!is_plain_part(part, static_cast<std::size_t>(c - part))) return false;
        if (*c == L'\0') return true;
        part = c + 1;
    }
}

}  // namespace

bool with_default_extension(const wchar_t* text, wchar_t (&program)[kProgramPathCapacity]) noexcept {
    const std::size_t length = std::wcslen(text);
    const bool add_exe = std::wcschr(last_part(text), L'.') == nullptr;
    if (length + (add_exe ? 4 : 0) >= kProgramPathCapacity) return false;
    std::wmemcpy(program, text, length);
    if (add_exe) std::wmemcpy(program + length, L".exe", 4);
    program[length + (add_exe ? 4 : 0)] = L'\0';
    return true;
}

bool program_to_start(const wchar_t* program, wchar_t (&path)[kProgramPathCapacity]) noexcept {
    const DWORD length = GetFullPathNameW(program, kProgramPathCapacity, path, nullptr);
    if (length == 0 || length >= kProgramPathCapacity) return false;  // none, or too long
    const wchar_t* name = last_part(path);
    if (!is_plain_part(name, std::wcslen(name)) || names_a_stream(path)) return false;
    if (is_verbatim(path) && !has_only_plain_parts(path)) return false;
    return !names_a_batch_file(path, length);
}

}  // namespace ffmpeg_import::process
