// Short elementary streams made by Debian's FFmpeg encoders (libx264,
// libx265, libaom-av1, libvpx-vp9), split into access units and those into
// their NAL units, OBUs or frames, for the clip writers to place as each
// case asks. Each stream is encoded once per run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "importer/clip/codecs/codec_configuration.h"
#include "tests/clip/codecs/bit_writer.h"

namespace clip_vs_ffmpeg {

using ffmpeg_import::VideoCodec;
using test_support::Bytes;

// What the stream's own parameters say of its colour: an H.264 or HEVC
// VUI, an AV1 sequence header's color_config, VP9's colour space and range
// (VP9 carries the matrix and range only).
struct StreamTags {
    bool described = false;  // false: the encoder is told nothing
    int primaries = 2, transfer = 2, matrix = 2;
    bool full_range = false;
};

struct EncodedStream {
    VideoCodec codec = VideoCodec::other;
    int width = 0;
    int height = 0;
    // Each access unit (a temporal unit, a VP9 frame) as its units: NAL
    // units without start codes, OBUs with their headers and sizes, a VP9
    // frame whole.
    std::vector<std::vector<Bytes>> access_units;
};

// The stream for `codec` and `tags`, three frames of `width` x `height`,
// no B-frames; encoded on first use into `folder`, then reused.
const EncodedStream& encoded_stream(VideoCodec codec, const StreamTags& tags, int width, int height,
                                    const std::string& folder);

// The H.264 or HEVC NAL unit type of `nal`.
int nal_type(VideoCodec codec, const Bytes& nal);
// The AV1 OBU type of `obu`.
int obu_type(const Bytes& obu);

// A small PNG picture (for covers), made by the encoder once.
const Bytes& cover_png(const std::string& folder);

}  // namespace clip_vs_ffmpeg
