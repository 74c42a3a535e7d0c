#include "importer/clip/bytes/windows_path.h"

#include <cstddef>

namespace ffmpeg_import {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool is_drive(const wchar_t* path) {
    const wchar_t letter = lower(path[0]);
    return letter >= L'a' && letter <= L'z' && path[1] == L':' && (is_separator(path[2]) || path[2] == L'\0');
}

// Whether `path` starts with `word` in any letter case, followed by a
// separator or the end.
bool starts_with_component(const wchar_t* path, const wchar_t* word) {
    std::size_t i = 0;
    for (; word[i] != L'\0'; ++i)
        if (lower(path[i]) != word[i]) return false;
    return is_separator(path[i]) || path[i] == L'\0';
}

// The share of a UNC path "server\share\..." (after its leading "\\" or
// "\\?\UNC\"): whether it is one of the pipe shares.
bool names_a_pipe_share(const wchar_t* server) {
    const wchar_t* share = server;
    while (*share != L'\0' && !is_separator(*share)) ++share;
    while (is_separator(*share)) ++share;
    const wchar_t* end = share;
    while (*end != L'\0' && !is_separator(*end)) ++end;
    while (end > share && (end[-1] == L'.' || end[-1] == L' ')) --end;
    const std::size_t length = static_cast<std::size_t>(end - share);
    auto is = [&](const wchar_t* name) {
        std::size_t i = 0;
        for (; i < length && name[i] != L'\0'; ++i)
            if (lower(share[i]) != name[i]) return false;
        return i == length && name[i] == L'\0';
    };
    return is(L"pipe") || is(L"ipc$");
}

}  // namespace

bool is_pipe_or_device_path(const wchar_t* path) noexcept {
    if (path == nullptr) return true;
    // "\??\": the NT namespace, as the object manager reads it.
    if (is_separator(path[0]) && path[1] == L'?' && path[2] == L'?' && is_separator(path[3])) return true;
    if (!(is_separator(path[0]) && is_separator(path[1]))) return false;  // a drive path, or rooted on one
    if ((path[2] == L'.' || path[2] == L'?') && is_separator(path[3])) {
        const wchar_t* rest = path + 4;
        if (is_drive(rest)) return false;
        if (path[2] == L'?' && starts_with_component(rest, L"unc")) {
            const wchar_t* server = rest + 3;
            while (is_separator(*server)) ++server;
            return names_a_pipe_share(server);
        }
        return true;
    }
    const wchar_t* server = path + 2;
    while (is_separator(*server)) ++server;
    return names_a_pipe_share(server);
}

}  // namespace ffmpeg_import
