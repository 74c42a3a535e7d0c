/*
 * Reads the VUI's colour fields into a local value and copies it to `said` only once every read
 * has succeeded, so a cut VUI leaves the caller's colour as it was.
 */
#include "importer/clip/codecs/vui_colour.h"

namespace ffmpeg_import {

bool read_vui_colour(BitReader& bits, StreamColour* said) noexcept {
    constexpr std::uint32_t kExtendedSar = 255;
    StreamColour colour;
    if (bits.flag()) {                                   // aspect_ratio_info_present_flag
        // Only the extended index 255 is followed by sar_width and sar_height, 16 bits each; any
        // other index has nothing after it.
        if (bits.bits(8) == kExtendedSar) bits.skip(32);  // sar_width, sar_height
    }
    if (bits.flag()) bits.skip(1);                       // overscan_info_present_flag, overscan_appropriate_flag
    if (bits.flag()) {                                   // video_signal_type_present_flag
        bits.skip(3);                                    // video_format
        // Ranged even without a colour description, in which case the primaries, transfer and
        // matrix keep their defaults.
        colour.ranged = true;
        colour.full_range = bits.flag();                 // video_full_range_flag
        if (bits.flag()) {                               // colour_description_present_flag
            colour.described = true;
            colour.primaries = static_cast<std::uint8_t>(bits.bits(8));
            colour.transfer = static_cast<std::uint8_t>(bits.bits(8));
            colour.matrix = static_cast<std::uint8_t>(bits.bits(8));
        }
    }
    // One check here covers every read above.
    if (bits.failed()) return false;
    *said = colour;
    return true;
}

}  // namespace ffmpeg_import
