// What an H.264 stream says of its colour: its sequence parameter sets'
// VUI (video_signal_type, colour_description; ITU-T H.264 E.1.1), the
// picture parameter sets that name them, and the first slice's header,
// which names the PPS. Read from an AVC decoder configuration record
// (ISO/IEC 14496-15 avcC: an MP4 sample entry's avcC box, Matroska's
// CodecPrivate of V_MPEG4/ISO/AVC), which FFmpeg's decoder reads for its
// SPS and PPS units only (any other unit there it passes over), and from
// the NAL units of the stream's first access unit.
//
// An SPS is read as far as its VUI's colour fields and no further:
// scaling matrices, picture order counts and cropping are passed over
// field by field. One that is cut, damaged or of a profile whose syntax
// the reader does not know (SVC and MVC subset parameter sets live in
// other NAL units) says nothing but its id.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/codecs/parameter_sets.h"

namespace ffmpeg_import {

struct AvcConfiguration {
    bool valid = false;    // version 1, its header whole
    int length_bytes = 4;  // of each NAL unit's size in a sample
};

// The record's SPS and PPS units into `sets`: each read whole counts; one
// cut short (the record's end, or the part of a large record the caller
// could read) ends the walk.
AvcConfiguration read_avc_configuration(ByteSpan record, ParameterSets* sets) noexcept;

// nal_unit_type of a NAL unit's header byte.
inline unsigned h264_nal_type(ByteSpan nal) { return nal.size == 0 ? 0 : nal.data[0] & 0x1Fu; }

// One SPS NAL unit, its header byte included.
SpsColour read_h264_sps(ByteSpan nal) noexcept;

// One PPS NAL unit, its header byte included.
PpsLink read_h264_pps(ByteSpan nal) noexcept;

// Whether the unit is a slice of a picture (types 1 and 5), and then the
// PPS its header names; -1 when that cannot be read.
bool is_h264_slice(ByteSpan nal) noexcept;
int read_h264_slice_pps(ByteSpan nal) noexcept;

}  // namespace ffmpeg_import
