// The roll-off of an HDR clip's highlights, as the lookup table (lutrgb)
// applies it to each channel of the 12-bit picture zscale writes: light
// with a BT.1886 (power 2.4) transfer, 1.0 the clip's peak (zscale's npl).
//
// Relative to HDR reference white (203 cd/m2, BT.2408), x:
//   - below half of it (the knee), the light is the SDR grade's own,
//     scaled to white;
//   - from the knee to reference white, Moebius' curve of 1.2, continuous
//     with its slope at the knee, on the way to 1000 cd/m2;
//   - above reference white, a Moebius curve from there to the clip's
//     peak, whose bend relaxes as the peak grows (at 1000 cd/m2 it is 1.2's
//     own curve, at 4000 nearly a straight line in light).
// So reference white (228 of 255) and everything below it show where 1.2
// shows them, whatever the peak, and the highlights up to the peak keep
// their gradations: 1000-4000 cd/m2 keeps 22 levels where a roll-off
// ending at 1000 leaves one, and a Moebius curve from the knee to the peak
// (as players draw it) five. A peak of 1000 gives 1.2's table exactly.
#pragma once

#include <cstdint>

#include "importer/clip/stream_colour.h"
#include "importer/text/fixed_text.h"

namespace ffmpeg_import {

// Appends the expression for one channel, in single quotes, for a peak of
// `peak` cd/m2 (203 to 10000).
void append_roll_off(FixedText& filter, std::uint32_t peak) noexcept;

}  // namespace ffmpeg_import
