// The colour an H.264 stream describes: its sequence parameter set's VUI
// (video_signal_type, colour_description; ITU-T H.264 E.1.1), read from
// the first SPS of an AVC decoder configuration record (ISO/IEC 14496-15
// avcC: an MP4 sample entry's avcC box, Matroska's CodecPrivate of
// V_MPEG4/ISO/AVC).
//
// The SPS is read as far as its VUI's colour fields and no further:
// scaling matrices, picture order counts and cropping are passed over
// field by field. A record or an SPS that is cut, damaged or of a profile
// whose syntax the reader does not know (SVC and MVC subset parameter sets
// live in other NAL units) says nothing.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// The first SPS of `record` (an avcC); nothing when it has none.
StreamColour read_avc_configuration(ByteSpan record) noexcept;

// One SPS NAL unit, its header byte included.
StreamColour read_h264_sps(ByteSpan nal) noexcept;

}  // namespace ffmpeg_import
