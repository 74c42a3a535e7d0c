// A video track's codec configuration record, read by its codec: what the
// stream says of its colour, the brightness its SEI messages give (HEVC),
// and how its samples delimit their NAL units (H.264 and HEVC).
#pragma once

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

enum class VideoCodec : unsigned char { other, h264, hevc, av1, vp9 };

struct CodecConfiguration {
    StreamColour colour;
    Brightness brightness;
    // Bytes of each NAL unit's size in a sample; 0 when the codec has no
    // NAL units or the record says nothing.
    int nal_length_bytes = 0;
};

// `record`: an avcC, hvcC or av1C record (MP4 box data or Matroska
// CodecPrivate), or a vpcC box's data. Nothing for any other codec.
CodecConfiguration read_codec_configuration(VideoCodec codec, ByteSpan record) noexcept;

}  // namespace ffmpeg_import
