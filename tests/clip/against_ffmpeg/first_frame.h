// What FFmpeg's decoder attaches to the first frame of one video stream, as
// `ffprobe -show_frames` prints it: its colour tags and its HDR10 side
// data. Asked of Debian 13's FFmpeg 7.1 where scripts/setup-ffmpeg-7.1.sh
// installed it, else of the machine's own (Debian 12's 5.1).
#pragma once

#include <string>

#include "importer/clip/clip_facts.h"

namespace clip_vs_ffmpeg {

struct Prober {
    std::string name;  // "FFmpeg 7.1" or "FFmpeg 5.1"
    std::string program;
    bool prefix_ffprobe = false;       // the 7.1 root's runner takes the program's name first
    bool attaches_h264_hdr10 = false;  // 7.0 and later attach H.264's SEI 137/144 to frames
};

// The newest FFmpeg this machine has.
Prober newest_prober();
// Debian 12's own.
Prober debian_prober();

struct FirstFrame {
    bool decoded = false;
    std::string error;                     // why not
    ffmpeg_import::Colour colour;          // unspecified where the frame says nothing
    ffmpeg_import::Brightness brightness;  // 0 where the frame carries none
};

// The first frame of FFmpeg's "V" stream `stream` (video that is not an
// attached picture) of `clip`.
FirstFrame first_frame(const Prober& prober, const std::string& clip, int stream);

// Each field of the frame where it says one, the container's otherwise:
// what the frames show once a player (and the plug-in) fills in what the
// decoder leaves unknown.
ffmpeg_import::Colour filled(const ffmpeg_import::Colour& frame, const ffmpeg_import::Colour& container);
ffmpeg_import::Brightness filled(const ffmpeg_import::Brightness& frame, const ffmpeg_import::Brightness& container);

std::string describe(const ffmpeg_import::Colour& colour, const ffmpeg_import::Brightness& brightness);

}  // namespace clip_vs_ffmpeg
