// A clip as the writers lay it out: its tracks, each its samples as the
// container stores them, its codec's record and what the container says
// of its colour and brightness, and a cover picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "importer/clip/clip_facts.h"
#include "tests/clip/against_ffmpeg/encoded_streams.h"

namespace clip_vs_ffmpeg {

using ffmpeg_import::Brightness;
using ffmpeg_import::Colour;

struct Track {
    bool audio = false;  // 16-bit mono PCM (Matroska only)
    VideoCodec codec = VideoCodec::other;
    int width = 0;
    int height = 0;
    // H.264 and HEVC: NAL units after 4 bytes of size; AV1: OBUs; VP9 and
    // audio: the frame.
    std::vector<Bytes> samples;
    // avcC, hvcC or av1C (MP4's box data, Matroska's CodecPrivate); empty
    // for VP9, whose MP4 vpcC the writer makes from `colour`.
    Bytes record;
    // MP4's sample entry: avc1/avc3, hvc1/hev1, av01, vp09.
    std::string sample_entry;
    // The container's word: colr (nclx in MP4, nclc in MOV, which has no
    // range), vpcC, Matroska's Colour; clli/mdcv, MaxCLL/MasteringMetadata.
    std::optional<Colour> colour;
    Brightness brightness;
    // tkhd's enabled flag, Matroska's FlagDefault.
    bool default_track = true;
    // A QuickTime chapter image track: every other video track names it in
    // its tref chap (MP4/MOV only).
    bool chapter_image = false;
};

struct ClipLayout {
    std::vector<Track> tracks;
    // A cover: MP4's covr, a Matroska attachment (empty: none).
    Bytes cover_png;
};

// The whole file.
Bytes write_mp4(const ClipLayout& clip, bool quicktime);
Bytes write_matroska(const ClipLayout& clip, bool webm);

}  // namespace clip_vs_ffmpeg
