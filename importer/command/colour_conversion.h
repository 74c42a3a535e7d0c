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
//
// The conversion describes its input as the decoded frames carry it: what
// the header says, where it says it (it is what the frames carry unless
// the stream itself says otherwise), and otherwise the frames' own word,
// which zscale reads from each frame. Where neither says (FFmpeg's HEVC
// decoder leaves a frame unspecified when its stream is), zscale refuses
// the first frame; a second start then describes what is left unsaid with
// defaults (ColourGaps::defaults).
#pragma once

#include "importer/clip/clip_facts.h"
#include "importer/text/fixed_text.h"

namespace ffmpeg_import {

enum class ColourConversion : unsigned char {
    none,        // FFmpeg's own conversion, as ever
    wide_gamut,  // BT.2020 primaries with an SDR transfer: to BT.709 primaries
    hdr,         // PQ or HLG: tone-mapped to SDR BT.709
};

ColourConversion colour_conversion_for(const Colour& colour) noexcept;

// Who describes what the header leaves unsaid: the frames (zscale reads
// them), or defaults, for a start after zscale found the frames silent too.
enum class ColourGaps : unsigned char { from_frames, defaults };

// Whether the header leaves unsaid something the conversion needs (the
// transfer, primaries or matrix), so that the defaults describe the input
// differently from the frames.
bool leaves_colour_unsaid(const Colour& colour, ColourConversion conversion) noexcept;

// Appends the conversion, ending in ',', and the fit of the picture into
// the box `width` x `height` from its display aspect: the float work runs
// at the box's size, never the clip's. Nothing for `none`. After it the
// picture fits the box as 8-bit (wide gamut) or 12-bit (HDR) planar RGB,
// full range, BT.709; the square fit after it only converts to RGBA.
//
// zimg refuses subsampled chroma of a size it does not divide (a 33x17
// 4:2:0 picture, also one a stream switches to mid-way), so such a picture
// is first cropped by its last column or row, and one narrower or lower
// than the chroma (1 pixel of 4:2:0) has its pixels repeated up to it.
// The chroma is not brought to 4:4:4 by FFmpeg's scale instead: its
// scale takes a frame whose range it is not told for limited range and
// says so, and the frames' own range, which zscale reads, would be lost.
// `peak`: the cd/m2 an HDR clip's highlights are rolled off to (PQ's own,
// or 1000).
void append_colour_conversion(FixedText& filter, const Colour& colour, std::uint32_t peak,
                              ColourConversion conversion, ColourGaps gaps, std::int32_t width,
                              std::int32_t height) noexcept;

}  // namespace ffmpeg_import
