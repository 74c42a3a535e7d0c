#include "importer/colour_conversion.h"

namespace ffmpeg_import {
namespace {

// Code points of ISO/IEC 23091-4, which zscale takes as numbers.
constexpr std::uint8_t kBt709 = 1;
constexpr std::uint8_t kBt601Pal = 5;
constexpr std::uint8_t kBt601Ntsc = 6;
constexpr std::uint8_t kBt2020 = 9;
constexpr std::uint8_t kBt2020Constant = 10;
constexpr std::uint8_t kBt2020TenBit = 14;
constexpr std::uint8_t kBt2020TwelveBit = 15;
constexpr std::uint8_t kPq = 16;
constexpr std::uint8_t kHlg = 18;
constexpr std::uint8_t kDciP3 = 11;
constexpr std::uint8_t kDisplayP3 = 12;

bool is_sdr_transfer(std::uint8_t transfer) {
    return transfer == kBt709 || transfer == kBt601Ntsc || transfer == kBt2020TenBit || transfer == kBt2020TwelveBit;
}

// A BT.2020 clip whose header gives no transfer (FFmpeg before 4.3 writes
// 2 into an MP4's colr for any transfer it does not know, bt2020-10 among
// them) is taken as SDR: BT.2020's own transfer, which is BT.709's curve.
std::uint8_t input_transfer(std::uint8_t transfer) {
    return transfer == Colour::kUnspecified ? kBt2020TenBit : transfer;
}

// The input's primaries and matrix as the header gives them; BT.2020 where
// it gives none that zimg converts from (HDR is mastered in BT.2020).
std::uint8_t input_primaries(std::uint8_t primaries) {
    const bool known = primaries == kBt709 || primaries == kBt2020 || primaries == kDciP3 || primaries == kDisplayP3;
    return known ? primaries : kBt2020;
}

std::uint8_t input_matrix(std::uint8_t matrix) {
    const bool known = matrix == kBt709 || matrix == kBt601Pal || matrix == kBt601Ntsc || matrix == kBt2020 ||
                       matrix == kBt2020Constant;
    return known ? matrix : kBt2020;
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

void append_colour_conversion(FixedText& filter, const Colour& colour, ColourConversion conversion,
                              std::int32_t width, std::int32_t height) noexcept {
    if (conversion == ColourConversion::none) return;
    // The fit from the display aspect, in zimg's resizer: resizing there,
    // in the clip's own format before any float work, costs less than a
    // separate scale.
    filter.append("zscale=w='min(").append_int(width).append(",max(1,round(").append_int(height);
    filter.append("*dar)))':h='min(").append_int(height).append(",max(1,round(").append_int(width);
    filter.append("/dar)))'");
    // From what the header says (a frame may not carry it) to full-range
    // BT.709 RGB.
    filter.append(":tin=").append_int(input_transfer(colour.transfer));
    filter.append(":min=").append_int(input_matrix(colour.matrix));
    filter.append(":pin=").append_int(input_primaries(colour.primaries));
    filter.append(colour.range == Colour::Range::full ? ":rin=1" : ":rin=0");
    filter.append(":t=1:p=1:r=1");
    if (conversion == ColourConversion::wide_gamut) {
        filter.append(",format=gbrp,");
        return;
    }
    filter.append(":npl=1000,format=gbrp12le,lutrgb=r=").append(kRollOff).append(":g=").append(kRollOff);
    filter.append(":b=").append(kRollOff).append(",");
}

}  // namespace ffmpeg_import
