// A video track's first frame, read where its container puts it (an MP4
// sample, a Matroska block's frame) for what its decoder finds there
// before the picture: H.264 and HEVC parameter sets and SEI messages up to
// the first slice, whose header names the PPS; AV1's sequence header and
// metadata OBUs up to the first frame OBU; VP9's frame header.
//
// The frame is walked unit by unit through the clip's window, each unit
// by its size: a unit that is needed is read as far as the window holds
// it (parameter sets and the messages FFmpeg reads are small), any other
// passed over unread, however large. Every unit is a step of the clip's
// budget and every window moved one of its reads; a frame cut, damaged or
// past the budget tells what its whole units before that told.
#pragma once

#include <cstdint>

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/codecs/codec_configuration.h"

namespace ffmpeg_import {

// The frame's `size` bytes at `offset` into `configuration`.
void read_first_frame(ClipBytes& clip, std::uint64_t offset, std::uint64_t size,
                      CodecConfiguration* configuration) noexcept;

}  // namespace ffmpeg_import
