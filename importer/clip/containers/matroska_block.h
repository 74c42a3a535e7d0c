// A Matroska video track's first frame: where its first block lies (a
// SimpleBlock, or a BlockGroup's Block) among the Clusters, after however
// many blocks of other tracks come first (an interleave that starts with
// half a second of audio puts 25 audio blocks before the video's). Read so
// that its decoder's first units can be (codecs/first_frame.h): its
// parameter sets, SEI or metadata OBUs, its frame header.
//
// The walk goes element by element from the first Cluster on, into each
// Cluster and over whatever lies between them, and is bounded by the reads
// it costs (each block larger than the window costs at most one), not by
// a count of blocks. A block of the track that is laced, cut or damaged
// ends it with nothing.
#pragma once

#include <cstdint>

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/containers/ebml_elements.h"

namespace ffmpeg_import {

// Reads of the window the walk may spend: 32 KiB of blocks' headers.
inline constexpr int kMaxFirstFrameSearchReads = 16;

// The frame of the first block of `track` (its TrackNumber) at or after
// `from` in `segment`, where the first Cluster lies or a walk over the
// top-level elements before it begins: its bytes as [frame->data,
// frame->end). False when there is none within the bounds.
bool find_first_frame(ClipBytes& clip, const ebml::Element& segment, std::uint64_t from, std::uint64_t track,
                      ebml::Element* frame) noexcept;

}  // namespace ffmpeg_import
