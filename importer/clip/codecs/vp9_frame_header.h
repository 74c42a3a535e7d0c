// The colour a VP9 frame's uncompressed header gives (section 6.2 of the
// VP9 bitstream specification): a key frame's color_config() has the
// colour space (the matrix) and the range, which FFmpeg's decoders (its
// own and libvpx's) tag each frame with in place of the container's; an
// RGB frame is full range. The primaries and transfer are never in the
// stream: they stay the container's (vpcC, Matroska's Colour).
//
// Read from the start of a sample or block: a superframe's first frame
// comes first, its index at the end. An intra-only frame of profile 0 has
// no color_config and is BT.601, limited, as the decoders take it. A
// header that is cut, damaged, of a reserved profile or that shows an
// existing frame says nothing.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// The bytes a frame's header needs read for its colour.
inline constexpr std::size_t kVp9ColourHeaderBytes = 8;

// `described` with only the matrix said (primaries and transfer 2), and
// the range.
StreamColour read_vp9_frame_colour(ByteSpan frame) noexcept;

}  // namespace ffmpeg_import
