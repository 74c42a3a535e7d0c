#include "importer/command/highlight_roll_off.h"

#include <cmath>

namespace ffmpeg_import {
namespace {

constexpr double kReferenceWhite = 203.0;
constexpr double kKnee = 0.5;

// The 1.2 curve, for a peak of 1000 cd/m2 (u = (val/4095)^2.4 is the light
// as a share of the peak; x = u * 1000/203): below the knee (u <= 0.1015)
// val * (1000/203)^(1/2.4); above it Moebius' k*(x + a)/(x + b) with
// k = 1.06368, a = -0.235034, b = 0.063678, written in u. Chosen by
// measurement on BT.2408 content: Reinhard and Hable darken the mid-tones
// (mean error 20 and 37 of 255 against the SDR grade), clipping
// everything above white leaves 1 level where a 203-1000 cd/m2 ramp has
// 27 here, and a knee of 0.4 or 0.6 trades 2 of error for 5 levels either
// way.
constexpr char kRollOffTo1000[] =
    "'st(0,pow(val/4095,2.4));if(lte(ld(0),.1015),val*1.94332,"
    "4095*pow(1.06368*(ld(0)-.047712)/(ld(0)+.012926),1/2.4))'";

// Moebius' roll-off from the knee j to a peak p (both relative to
// reference white), continuous with its slope at the knee: k*(x+a)/(x+b).
struct Moebius {
    double k, a, b;
};
Moebius moebius(double j, double p) {
    const double a = -j * j * (p - 1) / (j * j - 2 * j + p);
    const double b = (j * j - 2 * j * p + p) / (p - 1);
    return {(b * b + 2 * b * j + j * j) / (b - a), a, b};
}

void append_number(FixedText& filter, double value) { filter.append_fixed(value, 6); }

}  // namespace

void append_roll_off(FixedText& filter, std::uint32_t peak) noexcept {
    if (peak == kUsualPeak) {
        filter.append(kRollOffTo1000);
        return;
    }
    // The 1.2 curve up to reference white: its value and slope there.
    const Moebius usual = moebius(kKnee, kUsualPeak / kReferenceWhite);
    const double white = usual.k * (1 + usual.a) / (1 + usual.b);
    const double slope = usual.k * (usual.b - usual.a) / ((1 + usual.b) * (1 + usual.b));
    // Above reference white: y = white + (1 - white) * z(1 + c)/(z + c)
    // with z = (x - 1)/(xp - 1), whose bend c is 1.2's at 1000 cd/m2 and
    // grows with the cube of the peak.
    const double usual_peak = kUsualPeak / kReferenceWhite;
    const double usual_bend = 1 / (slope * (usual_peak - 1) / (1 - white) - 1);
    const double bend = usual_bend * std::pow(peak / static_cast<double>(kUsualPeak), 3);
    // In u, the light as a share of the peak: x = u / s.
    const double s = kReferenceWhite / peak;
    filter.append("'st(0,pow(val/4095,2.4));if(lte(ld(0),");
    append_number(filter, kKnee * s);
    filter.append("),val*");
    append_number(filter, std::pow(1 / s, 1 / 2.4));
    filter.append(",4095*pow(if(lte(ld(0),");
    append_number(filter, s);
    filter.append("),");
    append_number(filter, usual.k);
    filter.append("*(ld(0)-");
    append_number(filter, -usual.a * s);
    filter.append(")/(ld(0)+");
    append_number(filter, usual.b * s);
    filter.append("),");
    append_number(filter, white);
    filter.append("+");
    append_number(filter, (1 - white) * (1 + bend));
    filter.append("*(ld(0)-");
    append_number(filter, s);
    filter.append(")/(ld(0)+");
    append_number(filter, bend * (1 - s) - s);
    filter.append(")),1/2.4))'");
}

}  // namespace ffmpeg_import
