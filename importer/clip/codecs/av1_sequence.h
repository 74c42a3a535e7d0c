// The colour an AV1 stream describes: its sequence header's color_config
// (section 5.5.2 of the AV1 bitstream syntax), read from the sequence header OBU
// of an AV1 codec configuration record (av1C: an MP4 sample entry's av1C
// box, Matroska's CodecPrivate of V_AV1).
//
// The sequence header is read field by field through its timing, decoder
// model and operating points to color_config. The range is always given
// there; the primaries, transfer and matrix only where
// color_description_present_flag says so (sRGB's are implied for 4:4:4
// with primaries 1, transfer 13 and matrix 0, as the syntax has it). A
// record or header that is cut, damaged or of a profile the syntax does
// not define says nothing.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// The first sequence header OBU among `record`'s configOBUs.
StreamColour read_av1_configuration(ByteSpan record) noexcept;

// One sequence header OBU's payload (after its header and size).
StreamColour read_av1_sequence_header(ByteSpan payload) noexcept;

}  // namespace ffmpeg_import
