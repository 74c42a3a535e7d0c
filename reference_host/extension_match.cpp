/*
 * Decides whether a clip path's extension appears in a semicolon-separated list, ignoring ASCII
 * case. The folder part is cut off first, and the extension is whatever follows the last dot of
 * the remaining name. The list is then compared entry by entry.
 */
#include "reference_host/extension_match.h"

#include <string_view>

namespace import_clip {

namespace {

// Folds only A-Z, so bytes outside ASCII are compared exactly as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

bool extension_listed(const std::string& clip, const char* extensions) {
    if (extensions == nullptr) return false;
    std::string_view name = clip;
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    if (extension.empty()) return false;

    std::string_view list = extensions;
    while (!list.empty()) {
        std::size_t separator = list.find(';');
        // Example: "clips/Take.MP4" against "mov;mp4" matches on the second entry. An empty entry,
        // as in "mp4;;mkv", never matches, since the extension here is never empty.
        if (same_ignoring_case(list.substr(0, separator), extension)) return true;
        if (separator == std::string_view::npos) break;
        list.remove_prefix(separator + 1);
    }
    return false;
}

}  // namespace import_clip
