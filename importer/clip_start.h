// What a clip's first bytes tell the decoder command, before FFmpeg starts.
//
// GIF: FFmpeg reads the pixel-aspect byte of a GIF's screen descriptor as
// a sample aspect ratio, while browsers and viewers ignore it; a GIF is
// shown with square pixels.
//
// VP8/VP9 with alpha in Matroska/WebM: the alpha plane travels in
// BlockAdditions that only the libvpx decoders read; FFmpeg's own vp8/vp9
// decoders drop it. Such a clip is decoded with libvpx.
//
// Every other clip keeps its command as it is, so whatever cannot be read
// with certainty (a header cut short, damaged, hostile, or one that ends
// before the first Cluster) gives `none`.
//
// Pure: reads only [bytes, bytes + size), allocates nothing, takes time
// linear in size, and walks a fixed number of levels (no recursion).
#pragma once

#include <cstddef>

namespace ffmpeg_import {

// How much of the clip the caller reads for inspect_clip_start: enough for
// the headers before the first Cluster of the WebM and Matroska files that
// FFmpeg, libwebm and browsers write (their Tracks sit in the first KiB or
// two, after a SeekHead, a Void reserved for Cues and the Info).
inline constexpr std::size_t kClipStartBytes = 16 * 1024;

enum class AlphaCodec : unsigned char { none, vp8, vp9 };

struct ClipStart {
    bool gif;          // the file starts with "GIF87a" or "GIF89a"
    AlphaCodec alpha;  // Matroska/WebM whose first video track is VP8/VP9 with AlphaMode 1
};

// `bytes` is the file's first `size` bytes (may be 0; bytes may be null
// then). Only the first kClipStartBytes are looked at, whatever `size`.
//
// `alpha` describes the FIRST video track only (the first TrackEntry whose
// TrackType is 1). FFmpeg may pick another video stream of the file (it
// prefers the default track and the larger picture), and a decoder given
// as an input option without a stream index is forced on every video
// stream of the input: ask for it as `-c:v:0 libvpx-vp9` (the first video
// stream, which is that track), never as `-c:v`.
ClipStart inspect_clip_start(const unsigned char* bytes, std::size_t size) noexcept;

}  // namespace ffmpeg_import
