// What a video track's decoder will attach to the track's first frame, as
// FFmpeg's decoders work it out: from the codec's configuration record
// and, where that leaves it unknown, from the first frame itself
// (first_frame.h).
//
// - H.264 and HEVC: the colour of the SPS that the first slice's PPS
//   names (the record's, or the first access unit's own, which replace
//   them), with the transfer an alternative transfer characteristics SEI
//   prefers; the brightness of the SEI messages (HEVC's record, then the
//   first access unit's prefix SEI before its first slice, each replacing
//   the one before, field by field). Without a first slice, the colour
//   every SPS agrees on, or none.
// - AV1: the sequence header's colour (the first temporal unit's, else
//   the record's configOBUs'), and the brightness of the metadata OBUs
//   before its first frame (libdav1d reads none in the record).
// - VP9: the vpcC's colour, its matrix and range replaced by the first
//   key frame's header.
#pragma once

#include "importer/clip/clip_facts.h"
#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/codecs/parameter_sets.h"
#include "importer/clip/codecs/sei_messages.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

enum class VideoCodec : unsigned char { other, h264, hevc, av1, vp9 };

struct CodecConfiguration {
    VideoCodec codec = VideoCodec::other;
    // H.264 and HEVC: the bytes of each NAL unit's size in a sample; 0 when
    // the record says nothing, and the samples cannot be read.
    int nal_length_bytes = 0;
    ParameterSets sets;
    SeiWord sei;
    // The PPS the first slice names; -1 before one was read.
    int first_slice_pps = -1;
    // AV1 and VP9: the stream's own colour as read so far.
    StreamColour colour;
    // AV1: the metadata OBUs'.
    StreamBrightness brightness;
};

// `record`: an avcC, hvcC or av1C record (MP4 box data or Matroska
// CodecPrivate), or a vpcC box's data; empty where the container holds
// none (VP9 in Matroska). Nothing for any other codec.
CodecConfiguration read_codec_configuration(VideoCodec codec, ByteSpan record) noexcept;

// Whether the first frame must be read to know what the decoder attaches
// to it, given what the container says of the colour: where the record
// holds no parameter set or sequence header, or sequence parameter sets
// that disagree; for a PQ clip, whose frames may say another peak; where
// an H.264 or HEVC stream may be HLG by the alternative transfer SEI (its
// primaries BT.2020, or said nowhere); and for VP9 converted as HDR or
// wide gamut, whose matrix and range its frames say. Every other clip is
// known from its header.
bool first_frame_needed(const CodecConfiguration& configuration, const Colour& container) noexcept;

// What the decoder tags the first frame with, as far as it is known.
StreamColour stream_colour(const CodecConfiguration& configuration) noexcept;
StreamBrightness stream_brightness(const CodecConfiguration& configuration) noexcept;

}  // namespace ffmpeg_import
