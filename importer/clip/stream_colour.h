// What a video stream's own parameters say of its colour and brightness:
// the part of a codec's configuration FFmpeg's decoder attaches to the
// frames it decodes (an H.264 or HEVC sequence parameter set's VUI, an AV1
// sequence header's color_config, a VP9 vpcC box), and the brightness an
// HEVC stream's SEI messages give.
#pragma once

#include <cstdint>

namespace ffmpeg_import {

struct StreamColour {
    // The primaries, transfer and matrix, in the code points of ISO/IEC
    // 23091-4; only where the stream describes them (an H.264 or HEVC
    // colour_description_present_flag, AV1's color_description_present_flag).
    bool described = false;
    std::uint8_t primaries = 2;
    std::uint8_t transfer = 2;
    std::uint8_t matrix = 2;
    // The range, where the stream gives one (video_signal_type_present_flag;
    // AV1 and VP9 always do).
    bool ranged = false;
    bool full_range = false;
};

// The peak, in cd/m2, that HLG and a PQ clip that says none of its own
// are rolled off to.
inline constexpr std::uint32_t kUsualPeak = 1000;

// The brightness a clip says it holds, in cd/m2; 0 where it says nothing.
struct Brightness {
    // MaxCLL: the brightest pixel of the whole clip (CTA-861.3).
    std::uint32_t max_content_light = 0;
    // The largest luminance of the display it was mastered on (SMPTE ST
    // 2086), rounded to the nearest cd/m2.
    std::uint32_t mastering_peak = 0;

    bool empty() const noexcept { return max_content_light == 0 && mastering_peak == 0; }
};

}  // namespace ffmpeg_import
