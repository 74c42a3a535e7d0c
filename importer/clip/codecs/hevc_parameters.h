// What an HEVC stream says of its colour and brightness: its sequence
// parameter sets' VUI (ITU-T H.265 7.3.2.2, E.2.1), the picture parameter
// sets that name them, the first slice's header, which names the PPS, and
// its prefix SEI messages (sei_messages.h; FFmpeg reads none of these in a
// suffix SEI). Read from an HEVC decoder configuration record (ISO/IEC
// 14496-15 hvcC: an MP4 sample entry's hvcC box, Matroska's CodecPrivate
// of V_MPEGH/ISO/HEVC), whose arrays hold the parameter sets and may hold
// SEI NAL units, and from the NAL units of the stream's first access unit.
//
// An SPS is parsed as far as its VUI's colour fields, through its
// profile_tier_level, sub-layer ordering, scaling lists, PCM fields and
// short-term reference picture sets (each counted as FFmpeg counts them)
// and long-term ones. One that is cut, damaged, out of range, or of a
// layer other than the base (a multi-layer stream's syntax differs) says
// nothing but perhaps its id. One read whole always gives a range:
// FFmpeg's decoder tags the frames limited where the VUI has no video
// signal type, whatever the container says.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/codecs/parameter_sets.h"
#include "importer/clip/codecs/sei_messages.h"

namespace ffmpeg_import {

struct HevcConfiguration {
    bool valid = false;    // version 1, its header whole
    int length_bytes = 4;  // of each NAL unit's size in a sample
};

// The record's parameter sets into `sets` and its prefix SEI into `sei`:
// each unit read whole counts; one cut short (the record's end, or the
// part of a large record the caller could read) ends the walk.
HevcConfiguration read_hevc_configuration(ByteSpan record, ParameterSets* sets, SeiWord* sei) noexcept;

// One SPS NAL unit, its two header bytes included.
SpsColour read_hevc_sps(ByteSpan nal) noexcept;

// One PPS NAL unit, its header included.
PpsLink read_hevc_pps(ByteSpan nal) noexcept;

// Whether the unit is a base-layer slice segment, and then the PPS its
// header names; -1 when that cannot be read.
bool is_hevc_slice(ByteSpan nal) noexcept;
int read_hevc_slice_pps(ByteSpan nal) noexcept;

// The messages of a prefix SEI NAL unit, header included, into `word`;
// any other unit says nothing.
bool is_hevc_prefix_sei(ByteSpan nal) noexcept;
void read_hevc_sei(ByteSpan nal, SeiWord* word) noexcept;

}  // namespace ffmpeg_import
