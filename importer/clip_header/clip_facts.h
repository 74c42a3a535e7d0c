// What the clip's header tells the decoder command, before FFmpeg starts:
// the few facts a player uses to show the clip that FFmpeg's defaults
// would get wrong. Every clip whose header says nothing of these, or cannot
// be read with certainty, has the defaults, and its command is as it ever
// was.
#pragma once

namespace ffmpeg_import {

// VP8/VP9 whose alpha travels in Matroska BlockAdditions: only libvpx's
// decoders read it, FFmpeg's own drop it.
enum class AlphaCodec : unsigned char { none, vp8, vp9 };

struct ClipFacts {
    // A GIF ("GIF87a"/"GIF89a"): shown with square pixels, whatever pixel
    // aspect FFmpeg reads from its screen descriptor (browsers and viewers
    // ignore it).
    bool gif = false;
    // The alpha of the first video track of a Matroska/WebM file.
    AlphaCodec alpha = AlphaCodec::none;
};

}  // namespace ffmpeg_import
