// What the clip's header tells the decoder command, before FFmpeg starts:
// the few facts a player uses to show the clip that FFmpeg's defaults
// would get wrong. Every clip whose header says nothing of these, or cannot
// be read with certainty, has the defaults, and its command is as it ever
// was.
#pragma once

#include <cstdint>

#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// VP8/VP9 whose alpha travels in Matroska BlockAdditions: only libvpx's
// decoders read it, FFmpeg's own drop it.
enum class AlphaCodec : unsigned char { none, vp8, vp9 };

// A colour description in the code points of ISO/IEC 23091-4 (ITU-T
// H.273) that MP4's colr box, Matroska's Colour element and the codecs'
// own parameters all carry. A value not given, or given out of range
// (above 255), is 2, unspecified.
struct Colour {
    static constexpr std::uint8_t kUnspecified = 2;
    static constexpr std::uint8_t kPq = 16;   // transfer: SMPTE ST 2084
    static constexpr std::uint8_t kHlg = 18;  // transfer: ARIB STD-B67
    std::uint8_t primaries = kUnspecified;  // 1 BT.709, 9 BT.2020, 5/6 BT.601, ...
    std::uint8_t transfer = kUnspecified;   // 1 BT.709, 14/15 BT.2020 10/12-bit, 16 PQ, 18 HLG, ...
    std::uint8_t matrix = kUnspecified;     // 1 BT.709, 9 BT.2020 non-constant, 5/6 BT.601, ...
    // Limited (video) or full range, or not said.
    enum class Range : std::uint8_t { unknown, limited, full } range = Range::unknown;
};

struct ClipFacts {
    // A GIF ("GIF87a"/"GIF89a"): shown with square pixels, whatever pixel
    // aspect FFmpeg reads from its screen descriptor (browsers and viewers
    // ignore it).
    bool gif = false;
    // The alpha of the video track decoded, of a Matroska/WebM file.
    AlphaCodec alpha = AlphaCodec::none;
    // The colour the decoded frames of the video track decoded, of an
    // MP4/MOV or Matroska/WebM file, carry: what its stream's parameters
    // say, and what its container says where they are silent
    // (frame_colour.h).
    Colour colour;
    // FFmpeg makes more than one video stream of the file (cover images
    // and chapter images aside). It would pick one of them by its own
    // rules (the largest picture, a default flag), so the command names the
    // one a player shows: the track whose header was read is the track
    // decoded.
    bool several_video_tracks = false;
    // Which of FFmpeg's video streams that are not cover images (its "V"
    // stream specifier, counted from 0) that is: the first flagged default
    // (Matroska's FlagDefault, an MP4 or MOV track enabled), else the
    // first. 0 where there is one.
    int video_stream = 0;
    // The brightness that track says it holds (MaxCLL, its mastering
    // display's peak), from its container, its codec configuration or its
    // first frame, and the peak a PQ clip's highlights are rolled off to.
    Brightness brightness = {};
    std::uint32_t peak = kUsualPeak;
};

}  // namespace ffmpeg_import
