// The SEI messages of a Matroska video track's first frame: mkvmerge, and
// muxers like it, keep an HEVC stream's brightness (mastering display,
// content light level) only there, not in the CodecPrivate. Read from the
// first block of the track in the file's first Cluster (a SimpleBlock, or
// a BlockGroup's Block), its frame's NAL units as far as the window holds
// them. A laced block, or one cut short, says what its whole NAL units do.
#pragma once

#include <cstdint>

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/containers/ebml_elements.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// `cluster`: the first Cluster, its size perhaps unknown (it then runs to
// its parent's end). `track`: the track's TrackNumber. `nal_length_bytes`:
// the size field of each NAL unit, from the track's hvcC.
Brightness read_first_block_brightness(ClipBytes& clip, const ebml::Element& cluster, std::uint64_t track,
                                       int nal_length_bytes) noexcept;

}  // namespace ffmpeg_import
