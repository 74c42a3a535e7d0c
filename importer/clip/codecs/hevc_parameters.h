// What an HEVC stream says of its colour and brightness: its sequence
// parameter set's VUI (ITU-T H.265 7.3.2.2, E.2.1), and the SEI messages
// mastering display colour volume (137) and content light level (144).
// Read from an HEVC decoder configuration record (ISO/IEC 14496-15 hvcC:
// an MP4 sample entry's hvcC box, Matroska's CodecPrivate of
// V_MPEGH/ISO/HEVC), whose arrays hold the parameter sets and may hold SEI
// NAL units, and, for the SEI, from a clip's first access unit.
//
// The SPS is parsed as far as its VUI's colour fields, through its
// profile_tier_level, sub-layer ordering, scaling lists, PCM fields and
// short-term reference picture sets (each counted as FFmpeg counts them)
// and long-term ones. An SPS that is cut, damaged, out of range, or of a
// layer other than the base (a multi-layer stream's syntax differs) says
// nothing.
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

struct HevcConfiguration {
    bool valid = false;          // the record is whole and of version 1
    StreamColour colour;         // from its first base-layer SPS
    Brightness brightness;       // from its SEI NAL units
    int length_bytes = 4;        // of each NAL unit's size in a sample
};

HevcConfiguration read_hevc_configuration(ByteSpan record) noexcept;

// One SPS NAL unit, its two header bytes included.
StreamColour read_hevc_sps(ByteSpan nal) noexcept;

// The brightness SEI messages of one SEI NAL unit, header included, added
// to `brightness` where it has none yet.
void read_hevc_sei(ByteSpan nal, Brightness* brightness) noexcept;

// The SEI NAL units of an access unit as a sample stores them: each NAL
// unit after its size in `length_bytes` bytes. A sample cut by `bytes`'
// end gives what its whole NAL units say.
Brightness read_hevc_access_unit(ByteSpan bytes, int length_bytes) noexcept;

}  // namespace ffmpeg_import
