// The colour fields at the start of the video usability information that
// H.264 and HEVC sequence parameter sets share (ITU-T H.264 E.1.1, H.265
// E.2.1): the aspect ratio and overscan fields are passed over, then the
// video signal type gives the range and, where described, the primaries,
// transfer and matrix. Nothing after them is read.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// From the first bit of vui_parameters() into `colour`; false when the
// reader fails.
bool read_vui_colour(BitReader& bits, StreamColour* colour) noexcept;

}  // namespace ffmpeg_import
