// The cases: codec x container x where the colour is said x where the
// peak is said x how the tracks are laid out, each made into a clip whose
// container's word the maker knows.
#pragma once

#include <string>
#include <vector>

#include "tests/clip/against_ffmpeg/clip_layout.h"

namespace clip_vs_ffmpeg {

enum class Container { mp4, mov, mkv, webm };

enum class ColourSource {
    container_only,             // the stream is silent
    stream_only,                // the container is silent
    both_agree,
    both_differ,                // every field differs
    sei_147,                    // the VUI says BT.2020, SEI 147 in the first sample HLG
    sei_147_in_record,          // the same SEI in hvcC's arrays
    in_band_only,               // hev1/avc3, av1C without configOBUs; HLG in the stream
    in_band_container_differs,  // the same, an SDR stream in a container that says PQ
};

enum class PeakSource {
    none,
    container,                // clli/mdcv, MaxCLL/MasteringMetadata
    configuration,            // HEVC SEI in hvcC, AV1 metadata OBUs in av1C
    first_frame,              // SEI or metadata OBUs in the first sample
    container_and_frame,      // both, differing
    configuration_and_frame,  // both, differing
};

enum class Layout {
    single,
    first_default,   // a second video track after it, not default
    second_default,  // an SDR track first, not default
    both_default,    // an SDR track first, both default: the first is shown
    cover,           // a cover picture
    chapter_image,   // an SDR QuickTime chapter image track first
    audio_first,     // Matroska: half a second of audio blocks before the first video block
};

struct Cell {
    VideoCodec codec;
    Container container;
    ColourSource colour;
    PeakSource peak;
    Layout layout;
};

std::string cell_name(const Cell& cell);

// Whether the codec, container and layout go together, and the codec can
// say its colour or peak that way.
bool cell_fits(const Cell& cell);

// Each axis's every value at least once, and each fault reviews found.
std::vector<Cell> small_matrix();
// Every colour and peak source of every codec in every container, and
// the layouts over a few of them.
std::vector<Cell> wide_matrix();

struct MadeClip {
    std::string path;
    // The track a player shows: FFmpeg's "V" stream (video that is not a
    // cover or chapter image) flagged default first, else the first.
    int shown_stream = 0;
    // What the container says of that track: fields it does not give are
    // unspecified (2) and the range unknown.
    Colour container_colour;
    Brightness container_brightness;
    // Its first frame's own HDR10 messages are H.264 SEI, which FFmpeg
    // attaches to frames from 7.0 on only.
    bool h264_frame_brightness = false;
};

MadeClip make_clip(const Cell& cell, const std::string& folder);

}  // namespace clip_vs_ffmpeg
