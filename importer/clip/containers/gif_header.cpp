/*
 * Compares the clip's first six bytes with both GIF signatures; a clip whose first six bytes
 * cannot be read is no GIF.
 */
#include "importer/clip/containers/gif_header.h"

#include <cstring>

namespace ffmpeg_import {

bool read_gif_signature(ClipBytes& clip) noexcept {
    constexpr std::size_t kSignatureBytes = 6;
    const unsigned char* start = clip.exactly(0, kSignatureBytes);
    return start != nullptr &&
           (std::memcmp(start, "GIF87a", kSignatureBytes) == 0 || std::memcmp(start, "GIF89a", kSignatureBytes) == 0);
}

}  // namespace ffmpeg_import
