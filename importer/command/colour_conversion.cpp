#include "importer/command/colour_conversion.h"

#include "importer/command/highlight_roll_off.h"

namespace ffmpeg_import {
namespace {

// Code points of ISO/IEC 23091-4, which zscale takes as numbers.
constexpr std::uint8_t kBt709 = 1;
constexpr std::uint8_t kBt601Ntsc = 6;
constexpr std::uint8_t kBt2020 = 9;
constexpr std::uint8_t kBt2020TenBit = 14;
constexpr std::uint8_t kBt2020TwelveBit = 15;

bool is_sdr_transfer(std::uint8_t transfer) {
    return transfer == kBt709 || transfer == kBt601Ntsc || transfer == kBt2020TenBit || transfer == kBt2020TwelveBit;
}

// The code points zimg converts from; any other (2, unspecified, and the
// reserved ones) says nothing it can use. Matrix 0 is RGB: zscale takes it
// for a clip FFmpeg decodes as RGB, and refuses it for YUV.
bool zimg_transfer(std::uint8_t value) {
    return (value >= 4 && value <= 11) || value == 1 || (value >= 13 && value <= 16) || value == Colour::kHlg;
}
bool zimg_primaries(std::uint8_t value) { return value == 1 || (value >= 4 && value <= 12) || value == 22; }
bool zimg_matrix(std::uint8_t value) {
    return value <= 1 || (value >= 4 && value <= 10) || (value >= 12 && value <= 14);
}

// What the conversion needs said of the input, in the order zscale is
// given it: what the header says, else, with defaults, BT.2020's (HDR is
// mastered in BT.2020, and a BT.2020 clip without a transfer is taken as
// SDR: BT.2020's own, which is BT.709's curve). kFromFrames where the frames
// say it.
struct Described {
    std::uint8_t transfer;
    std::uint8_t matrix;
    std::uint8_t primaries;
};
constexpr std::uint8_t kFromFrames = 0xFF;

Described describe(const Colour& colour, ColourGaps gaps) {
    const bool defaults = gaps == ColourGaps::defaults;
    auto pick = [&](bool said, std::uint8_t value, std::uint8_t fallback) {
        return said ? value : defaults ? fallback : kFromFrames;
    };
    return {pick(zimg_transfer(colour.transfer), colour.transfer, kBt2020TenBit),
            pick(zimg_matrix(colour.matrix), colour.matrix, kBt2020),
            pick(zimg_primaries(colour.primaries), colour.primaries, kBt2020)};
}

}  // namespace

ColourConversion colour_conversion_for(const Colour& colour) noexcept {
    if (colour.transfer == Colour::kPq || colour.transfer == Colour::kHlg) return ColourConversion::hdr;
    if (colour.primaries == kBt2020 && (is_sdr_transfer(colour.transfer) || colour.transfer == Colour::kUnspecified))
        return ColourConversion::wide_gamut;
    return ColourConversion::none;
}

bool leaves_colour_unsaid(const Colour& colour, ColourConversion conversion) noexcept {
    if (conversion == ColourConversion::none) return false;
    const Described said = describe(colour, ColourGaps::from_frames);
    return said.transfer == kFromFrames || said.matrix == kFromFrames || said.primaries == kFromFrames;
}

void append_colour_conversion(FixedText& filter, const Colour& colour, std::uint32_t peak,
                              ColourConversion conversion, ColourGaps gaps, std::int32_t width,
                              std::int32_t height) noexcept {
    if (conversion == ColourConversion::none) return;
    // zimg takes no subsampled picture of a size its chroma does not
    // divide (a 33x17 4:2:0 clip): such a picture loses its last column or
    // row (crop rounds its size down to the chroma's), and its pixel aspect
    // grows by as much to keep its display aspect. A side narrower than the
    // chroma (1 pixel of 4:2:0, which crop would take to 0) is doubled
    // instead, each pixel repeated, by a scale that keeps the display
    // aspect itself and keeps the range the header says (FFmpeg's scale
    // would take a full-range picture for limited range otherwise). Nothing
    // changes for any other size: scale passes its frames through, and
    // nothing is copied.
    filter.append("setsar='sar*w/(w-mod(w,hsub)*gte(w,hsub))*(h-mod(h,vsub)*gte(h,vsub))/h',");
    filter.append("scale=w='max(iw,hsub)':h='max(ih,vsub)':flags=neighbor");
    if (colour.range == Colour::Range::full) filter.append(":in_range=full:out_range=full");
    filter.append(",crop=iw:ih,");
    // The fit from the display aspect, in zimg's resizer: resizing there,
    // in the clip's own format before any float work, costs less than a
    // separate scale.
    filter.append("zscale=w='min(").append_int(width).append(",max(1,round(").append_int(height);
    filter.append("*dar)))':h='min(").append_int(height).append(",max(1,round(").append_int(width);
    filter.append("/dar)))'");
    // What the header says; what it leaves unsaid, zscale reads from each
    // frame, the range among them.
    const Described said = describe(colour, gaps);
    if (said.transfer != kFromFrames) filter.append(":tin=").append_int(said.transfer);
    if (said.matrix != kFromFrames) filter.append(":min=").append_int(said.matrix);
    if (said.primaries != kFromFrames) filter.append(":pin=").append_int(said.primaries);
    if (colour.range != Colour::Range::unknown) filter.append(colour.range == Colour::Range::full ? ":rin=1" : ":rin=0");
    filter.append(":t=1:p=1:r=1");
    if (conversion == ColourConversion::wide_gamut) {
        filter.append(",format=gbrp,");
        return;
    }
    // 1.0 is the peak the highlights roll off to, which zscale must not
    // clip; the table rolls them off (highlight_roll_off.h).
    filter.append(":npl=").append_int(static_cast<std::int32_t>(peak)).append(",format=gbrp12le,lutrgb=r=");
    append_roll_off(filter, peak);
    filter.append(":g=");
    append_roll_off(filter, peak);
    filter.append(":b=");
    append_roll_off(filter, peak);
    filter.append(",");
}

}  // namespace ffmpeg_import
