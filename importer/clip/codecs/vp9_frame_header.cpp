#include "importer/clip/codecs/vp9_frame_header.h"

namespace ffmpeg_import {
namespace {

constexpr std::uint32_t kFrameMarker = 2;
constexpr std::uint32_t kSyncCode = 0x498342;
constexpr std::uint32_t kRgb = 7;
constexpr std::uint8_t kBt601 = 5;  // the matrix FFmpeg gives profile 0's intra-only frames

// color_space (CS_UNKNOWN to CS_RGB) as ISO/IEC 23091-4 matrices, as
// FFmpeg maps them: unknown and reserved say nothing it can use.
constexpr std::uint8_t kMatrixOfColourSpace[8] = {2, 5, 1, 6, 7, 9, 3, 0};

// color_config() (6.2.2).
StreamColour read_color_config(BitReader& bits, std::uint32_t profile) {
    if (profile >= 2) bits.skip(1);                   // ten_or_twelve_bit
    const std::uint32_t space = bits.bits(3);
    StreamColour colour;
    colour.described = true;
    colour.matrix = kMatrixOfColourSpace[space];
    colour.ranged = true;
    if (space == kRgb) {
        if (profile == 1 || profile == 3) {
            if (bits.flag()) return {};               // reserved_zero
        } else {
            return {};                                // RGB needs profile 1 or 3
        }
        colour.full_range = true;
    } else {
        colour.full_range = bits.flag();              // color_range
        if (profile == 1 || profile == 3) {
            const bool subsampling_x = bits.flag();
            const bool subsampling_y = bits.flag();
            // 8-bit 4:2:0 is profile 0's: FFmpeg refuses it here (and
            // takes 10- and 12-bit 4:2:0 in profile 3).
            if (subsampling_x && subsampling_y && profile == 1) return {};
            if (bits.flag()) return {};               // reserved_zero
        }
    }
    return bits.failed() ? StreamColour{} : colour;
}

}  // namespace

StreamColour read_vp9_frame_colour(ByteSpan frame) noexcept {
    BitReader bits(frame, BitReader::Escapes::none);
    if (bits.bits(2) != kFrameMarker) return {};
    std::uint32_t profile = bits.bits(1);             // profile_low_bit
    profile |= bits.bits(1) << 1;                     // profile_high_bit
    if (profile == 3 && bits.flag()) return {};       // reserved_zero
    if (bits.flag()) return {};                       // show_existing_frame
    const bool key_frame = !bits.flag();              // frame_type
    const bool show_frame = bits.flag();
    const bool error_resilient = bits.flag();
    if (bits.failed()) return {};
    if (key_frame) {
        if (bits.bits(24) != kSyncCode) return {};
        return read_color_config(bits, profile);
    }
    const bool intra_only = !show_frame && bits.flag();
    if (!error_resilient) bits.skip(2);               // reset_frame_context
    if (!intra_only || bits.bits(24) != kSyncCode || bits.failed()) return {};
    if (profile > 0) return read_color_config(bits, profile);
    StreamColour colour;
    colour.described = true;
    colour.matrix = kBt601;
    colour.ranged = true;
    return colour;
}

}  // namespace ffmpeg_import
