// What a video stream's own parameters say of its colour and brightness:
// the part of a codec's configuration and first frame FFmpeg's decoder
// attaches to the frames it decodes (an H.264 or HEVC sequence parameter
// set's VUI and alternative transfer SEI, an AV1 sequence header's
// color_config, a VP9 frame header's colour space over its vpcC box), and
// the brightness the stream's own messages give (H.264 and HEVC SEI, AV1
// metadata OBUs).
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
    // The range, where the stream gives one (AV1 and VP9 always do; HEVC
    // too, limited where its VUI has no video_signal_type, as FFmpeg's
    // decoder tags it; H.264 only by its video_signal_type).
    bool ranged = false;
    bool full_range = false;
    // The range is the decoder's own where the stream gives none (HEVC's
    // limited): it outranks a container's, and where the container says
    // none the frames say it, as they did before it was read.
    bool range_implied = false;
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

// The brightness a stream's own messages say, each field with whether a
// message said it at all: FFmpeg attaches a message's word to the frame in
// place of the container's even where it is 0, or a mastering display
// whose luminance it finds out of range (mastering_peak 0 then).
struct StreamBrightness {
    bool light_said = false;
    std::uint32_t max_content_light = 0;
    bool mastering_said = false;
    std::uint32_t mastering_peak = 0;
};

}  // namespace ffmpeg_import
