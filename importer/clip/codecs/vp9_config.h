// The colour a VP9 stream in MP4 describes: its VP9 codec configuration
// box (vpcC, version 1, of the VP codec ISO media file format binding):
// the range flag and the primaries, transfer and matrix as ISO/IEC
// 23091-4 code points. Version 0, an earlier draft with other fields, and
// a box cut short say nothing. (Matroska's VP9 CodecPrivate holds no
// colour: its Colour element does.)
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// The vpcC box's data: version and flags, then its fields.
StreamColour read_vp9_configuration(ByteSpan box) noexcept;

}  // namespace ffmpeg_import
