/*
 * Parses whole strings into numbers with std::from_chars. It ignores the locale, and it must
 * consume every character for a parse to succeed.
 */
#include "reference_host/number_parsing.h"

#include <charconv>
#include <cmath>

namespace import_clip {

bool parse_number(std::string_view text, double* value) {
    // std::from_chars rejects a leading '+', so one is dropped here; parse_whole does not drop it.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double parsed = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The isfinite test refuses "inf" and "nan", which from_chars accepts.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool parse_whole(std::string_view text, long low, long high, long* value) {
    long parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

bool parse_size(std::string_view text, int high, int* width, int* height) {
    // Either case of x separates the two sides: "1920X1080" reads as 1920 by 1080, while "1920x"
    // fails on its empty height.
    std::size_t x = text.find_first_of("xX");
    long w = 0;
    long h = 0;
    if (x == std::string_view::npos || !parse_whole(text.substr(0, x), 1, high, &w) ||
        !parse_whole(text.substr(x + 1), 1, high, &h))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

}  // namespace import_clip
