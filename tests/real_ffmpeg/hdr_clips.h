// HDR and wide-gamut clips made from one colourful SDR pattern by the
// broadcast convention (BT.2408: SDR white at 203 cd/m2), and the measures
// that compare an import of one with an import of the SDR original.
#pragma once

#include <string>
#include <vector>

#include "tests/real_ffmpeg/real_clips.h"

namespace real_ffmpeg {

// testsrc2 (full primaries and secondaries, a moving hue ramp) over the
// SMPTE HD bars (75% bars, greys, a ramp), BT.709 limited range, 4:2:0.
std::string pattern(int width, int height);

// The pattern as light (its white at 203 cd/m2) with `primaries`, written
// with `transfer` and `matrix` in `range` ("tv" or "pc") as `format`: how
// HDR versions of SDR material are made. `hdr` false: an SDR transfer,
// without the nominal peak.
std::string as_hdr(int width, int height, const std::string& transfer, bool hdr = true,
                   const std::string& primaries = "bt2020", const std::string& matrix = "bt2020nc",
                   const std::string& range = "tv", const std::string& format = "yuv420p10le");

// The container's colour options for these names (FFmpeg's spellings).
std::vector<std::string> tags(const std::string& transfer, const std::string& primaries = "bt2020",
                              const std::string& matrix = "bt2020nc", const std::string& range = "tv");

// Three frames, lossless, so that what is measured is the conversion, not
// the codec. In MOV and MP4 the colour goes in a colr box, which FFmpeg
// 4.1 writes only when asked (5.1 writes it anyway, as phones and cameras
// do). `colour` replaces tags(transfer) when given.
std::vector<std::string> hevc(const std::string& transfer, bool in_mov_or_mp4 = true,
                              const char* movflags = "+write_colr", std::vector<std::string> colour = {});
std::vector<std::string> vp9_profile_2(const std::string& transfer);
std::vector<std::string> sdr_h264(const std::vector<std::string>& colour_tags);

extern const std::vector<std::string> kThreeFrames;
extern const std::vector<std::string> kBt709Tags;

// Mean HSV saturation, (max - min) / max, of the pixels that are not
// transparent: the picture, not the bars around it.
double mean_saturation(const std::string& rgba);

// The largest mean absolute difference of R, G or B between two imports of
// the same size, over the pixels that are not transparent in either.
double largest_mean_channel_error(const std::string& a, const std::string& b);

struct Shown {
    double saturation_ratio;
    double error;
};
Shown compare(const Import& shown, const Import& original);

// An import that must deliver `frames` frames and end cleanly.
Import imported(const std::string& clip, int width, int height, int frames = 3);

}  // namespace real_ffmpeg
