// Whole-text number parsing, independent of the user's locale: "1.5" is
// one and a half everywhere.
#pragma once

#include <string_view>

namespace import_clip {

// A finite decimal number, nothing else in the text.
bool parse_number(std::string_view text, double* value);

// A whole number in [low, high], nothing else in the text.
bool parse_whole(std::string_view text, long low, long high, long* value);

// "WxH" with both sides in [1, high].
bool parse_size(std::string_view text, int high, int* width, int* height);

}  // namespace import_clip
