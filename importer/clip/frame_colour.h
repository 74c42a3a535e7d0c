// The colour the decoded frames carry, and the brightness a PQ clip's
// highlights are rolled off to, from what its container and its stream
// say.
//
// FFmpeg's decoders attach to each frame what the stream itself describes
// (an H.264 or HEVC VUI and alternative transfer SEI, an AV1 sequence
// header, a VP9 frame header's matrix and range), and where it describes
// nothing (H.264, VP9's primaries and transfer) what the container said.
// Where both speak and differ, the frames carry the stream's: an HEVC
// stream tagged BT.709 in a file whose header says HLG decodes to frames
// that say BT.709, and FFmpeg's own conversion treats them so. The plug-in
// follows the same rule; where the stream says nothing it takes the
// container's word also for HEVC, whose decoder then leaves the frames
// unspecified (the container is the only word there is).
#pragma once

#include <cstdint>

#include "importer/clip/clip_facts.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// Each code point and the range: the stream's where it gives one (a code
// point other than 2, unspecified), the container's otherwise.
Colour frame_colour(const Colour& container, const StreamColour& stream) noexcept;

// MaxCLL and the mastering peak, each on its own: the stream's where one of
// its messages says it, the container's otherwise. FFmpeg 7.1 attaches the
// container's side data to each frame and replaces it, type by type, by
// what the decoder finds in the stream.
Brightness frame_brightness(const Brightness& container, const StreamBrightness& stream) noexcept;

// The peak luminance in cd/m2 a PQ clip's roll-off ends at: its MaxCLL
// where given and between 203 (reference white) and 10000 (PQ's ceiling),
// else its mastering display's maximum within the same bounds, else 1000,
// the usual mastering peak.
std::uint32_t clip_peak(const Brightness& brightness) noexcept;

}  // namespace ffmpeg_import
