/*
 * Merges a container's and a stream's words into what decoded frames carry: colour by code point
 * and range, brightness field by field, and clip_peak then picks a roll-off peak from a
 * Brightness.
 */
#include "importer/clip/frame_colour.h"

namespace ffmpeg_import {
namespace {

constexpr std::uint32_t kReferenceWhite = 203;
constexpr std::uint32_t kPqCeiling = 10000;

std::uint8_t pick(bool described, std::uint8_t stream, std::uint8_t container) {
    return described && stream != Colour::kUnspecified ? stream : container;
}

bool plausible(std::uint32_t peak) { return peak >= kReferenceWhite && peak <= kPqCeiling; }

}  // namespace

Colour frame_colour(const Colour& container, const StreamColour& stream) noexcept {
    Colour colour;
    colour.primaries = pick(stream.described, stream.primaries, container.primaries);
    colour.transfer = pick(stream.described, stream.transfer, container.transfer);
    colour.matrix = pick(stream.described, stream.matrix, container.matrix);
    // An implied range wins over a container's but never fills in for it: HEVC with no
    // video_signal_type (limited, implied) under a colr saying full gives limited, and with no
    // colr gives unknown.
    const bool implied_only = stream.range_implied && container.range == Colour::Range::unknown;
    colour.range = !stream.ranged || implied_only ? container.range
                   : stream.full_range            ? Colour::Range::full
                                                  : Colour::Range::limited;
    return colour;
}

Brightness frame_brightness(const Brightness& container, const StreamBrightness& stream) noexcept {
    Brightness brightness = container;
    // A message that said 0 still replaces the container's value.
    if (stream.light_said) brightness.max_content_light = stream.max_content_light;
    if (stream.mastering_said) brightness.mastering_peak = stream.mastering_peak;
    return brightness;
}

std::uint32_t clip_peak(const Brightness& brightness) noexcept {
    // A MaxCLL of 150, or 0 where nothing was said, fails the bounds, so the mastering peak is
    // tried next.
    if (plausible(brightness.max_content_light)) return brightness.max_content_light;
    if (plausible(brightness.mastering_peak)) return brightness.mastering_peak;
    return kUsualPeak;
}

}  // namespace ffmpeg_import
