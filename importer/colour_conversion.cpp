#include "importer/colour_conversion.h"

namespace ffmpeg_import {
namespace {

// Code points of ISO/IEC 23091-4, which zscale takes as numbers.
constexpr std::uint8_t kBt709 = 1;
constexpr std::uint8_t kBt601Ntsc = 6;
constexpr std::uint8_t kBt2020 = 9;
constexpr std::uint8_t kBt2020TenBit = 14;
constexpr std::uint8_t kBt2020TwelveBit = 15;
constexpr std::uint8_t kPq = 16;
constexpr std::uint8_t kHlg = 18;

bool is_sdr_transfer(std::uint8_t transfer) {
    return transfer == kBt709 || transfer == kBt601Ntsc || transfer == kBt2020TenBit || transfer == kBt2020TwelveBit;
}

// The code points zimg converts from; any other (2, unspecified, and the
// reserved ones) says nothing it can use. Matrix 0 is RGB: zscale takes it
// for a clip FFmpeg decodes as RGB, and refuses it for YUV.
bool zimg_transfer(std::uint8_t value) {
    return (value >= 4 && value <= 11) || value == 1 || (value >= 13 && value <= 16) || value == kHlg;
}
bool zimg_primaries(std::uint8_t value) { return value == 1 || (value >= 4 && value <= 12) || value == 22; }
bool zimg_matrix(std::uint8_t value) {
    return value <= 1 || (value >= 4 && value <= 10) || (value >= 12 && value <= 14);
}

// What the conversion needs said of the input, in the order zscale is
// given it: what the header says, else, with defaults, BT.2020's (HDR is
// mastered in BT.2020, and a BT.2020 clip without a transfer is taken as
// SDR: BT.2020's own, which is BT.709's curve). 0 where the frames say it.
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

// The highlights' roll-off, channel by channel, on 12-bit codes that zscale
// wrote with the BT.709 (BT.1886, power 2.4) transfer at a nominal peak of
// 1000 cd/m2: u = (val/4095)^2.4 is the light as a share of 1000 cd/m2.
// Relative to HDR reference white, 203 cd/m2 (BT.2408), x = u * 1000/203:
// below half of it (x <= 0.5, u <= 0.1015) the light is the SDR grade's
// own, scaled to white (val * (1000/203)^(1/2.4) = val * 1.94332); above,
// Moebius' roll-off k*(x + a)/(x + b), continuous with its slope at the
// knee, takes 1000 cd/m2 to SDR white (k = 1.06368, a = -0.235034,
// b = 0.063678 for a knee of 0.5 and a peak of 1000/203, written here in
// u). Reference white shows at 228 of 255: an 8-bit picture cannot show
// it at 255 and keep its highlights' gradations too. Measured on BT.2408
// content: Reinhard and Hable darken the mid-tones (mean error 20 and 37
// of 255 against the SDR grade), clipping everything above white leaves 1
// level where a 203-1000 cd/m2 ramp has 27 here, and a knee of 0.4 or 0.6
// trades 2 of error for 5 levels either way.
constexpr char kRollOff[] =
    "'st(0,pow(val/4095,2.4));if(lte(ld(0),.1015),val*1.94332,"
    "4095*pow(1.06368*(ld(0)-.047712)/(ld(0)+.012926),1/2.4))'";

}  // namespace

ColourConversion colour_conversion_for(const Colour& colour) noexcept {
    if (colour.transfer == kPq || colour.transfer == kHlg) return ColourConversion::hdr;
    if (colour.primaries == kBt2020 && (is_sdr_transfer(colour.transfer) || colour.transfer == Colour::kUnspecified))
        return ColourConversion::wide_gamut;
    return ColourConversion::none;
}

bool leaves_colour_unsaid(const Colour& colour, ColourConversion conversion) noexcept {
    if (conversion == ColourConversion::none) return false;
    const Described said = describe(colour, ColourGaps::from_frames);
    return said.transfer == kFromFrames || said.matrix == kFromFrames || said.primaries == kFromFrames;
}

void append_colour_conversion(FixedText& filter, const Colour& colour, ColourConversion conversion, ColourGaps gaps,
                              std::int32_t width, std::int32_t height) noexcept {
    if (conversion == ColourConversion::none) return;
    // zimg takes no subsampled picture of a size its chroma does not
    // divide (a 33x17 4:2:0 clip): such a picture loses its last column or
    // row (crop rounds its size down to the chroma's), and its pixel aspect
    // grows by as much to keep its display aspect. Nothing changes for any
    // other size, and nothing is copied.
    filter.append("setsar='sar*w/(w-mod(w,hsub))*(h-mod(h,vsub))/h',crop=iw:ih,");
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
    filter.append(":npl=1000,format=gbrp12le,lutrgb=r=").append(kRollOff).append(":g=").append(kRollOff);
    filter.append(":b=").append(kRollOff).append(",");
}

}  // namespace ffmpeg_import
