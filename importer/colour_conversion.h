// How the command shows a clip whose colour FFmpeg's default conversion
// gets wrong, from the colour its header describes (clip_facts.h).
//
// FFmpeg converts every clip to RGBA as if it were BT.709: an HDR clip
// (PQ or HLG transfer, BT.2020 primaries) comes out grey, flat and
// desaturated, and a BT.2020 clip with an SDR transfer desaturated. Players
// convert both to what an SDR BT.709 screen shows; so does the command,
// with FFmpeg's zscale filter (the zimg library) and, for HDR, a roll-off
// of the highlights in a lookup table (lutrgb). Every other clip, BT.709,
// BT.601 or untagged, keeps the command it has always had.
#pragma once

#include "importer/clip_header/clip_facts.h"
#include "importer/fixed_text.h"

namespace ffmpeg_import {

enum class ColourConversion : unsigned char {
    none,        // FFmpeg's own conversion, as ever
    wide_gamut,  // BT.2020 primaries with an SDR transfer: to BT.709 primaries
    hdr,         // PQ or HLG: tone-mapped to SDR BT.709
};

ColourConversion colour_conversion_for(const Colour& colour) noexcept;

// Appends the conversion and, in the same zscale, the fit of the picture
// into the box `width` x `height` from its display aspect: the float work
// runs at the box's size, never the clip's. Nothing for `none`. After it
// the picture fits the box as 8-bit (wide gamut) or 12-bit (HDR) planar
// RGB, full range, BT.709; the square fit after it only converts to RGBA.
void append_colour_conversion(FixedText& filter, const Colour& colour, ColourConversion conversion,
                              std::int32_t width, std::int32_t height) noexcept;

}  // namespace ffmpeg_import
