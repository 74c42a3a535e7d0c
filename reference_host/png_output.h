#pragma once

#include <cstdint>
#include <string>

namespace import_clip {

// Writes an RGBA image (alpha kept) as PNG. `stride` is the distance in
// bytes between rows. On failure returns false with a message in `error`.
bool write_png(const std::string& path, int width, int height, const std::uint8_t* pixels, int stride,
               std::string* error);

// "<folder>/frame_000042.png" for frame 42.
std::string frame_file_path(const std::string& folder, long index);

}  // namespace import_clip
