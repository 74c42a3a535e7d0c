#include "importer/clip/codecs/vp9_config.h"

namespace ffmpeg_import {

StreamColour read_vp9_configuration(ByteSpan box) noexcept {
    // version 1 and flags (4 bytes), profile, level, then bitDepth (4
    // bits), chromaSubsampling (3) and videoFullRangeFlag (1), then the
    // three code points.
    constexpr std::size_t kBytes = 4 + 2 + 1 + 3;
    if (box.size < kBytes || box.data[0] != 1) return {};
    StreamColour colour;
    colour.ranged = true;
    colour.full_range = (box.data[6] & 1) != 0;
    colour.described = true;
    colour.primaries = box.data[7];
    colour.transfer = box.data[8];
    colour.matrix = box.data[9];
    return colour;
}

}  // namespace ffmpeg_import
