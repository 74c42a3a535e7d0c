#include "importer/command/fallback_ladder.h"

#include "importer/command/colour_conversion.h"

namespace ffmpeg_import {
namespace {

// What the plain command leaves out, in plain words: what the picture
// goes without, and the reason seen (FFmpeg exited with an error before
// its first frame).
const char* plain_note(const DecoderRequest& request) {
    const bool decoder = video_decoder_for(request.clip) != nullptr;
    const bool conversion = colour_conversion_for(request.clip.colour) != ColourConversion::none;
    if (decoder && conversion)
        return "ffmpeg refused the libvpx decoder or the colour conversion (a build without libvpx or zscale "
               "does), so the clip imports without its transparency and with its colours unconverted";
    if (decoder)
        return "ffmpeg refused the libvpx decoder (a build without libvpx does), so the clip imports without "
               "its transparency";
    if (conversion)
        return "ffmpeg refused the colour conversion (a build without the zscale filter does, and zscale "
               "refuses some clips), so the clip imports with its HDR or wide-gamut colours unconverted";
    return "ffmpeg refused to decode the file's first video track, so the clip imports the video track ffmpeg "
           "picks";
}

constexpr const char* kDefaultsNote =
    "neither the clip's header nor its frames say all of its colours, so BT.2020's are assumed for what they "
    "leave unsaid";

DecoderRequest plain_request(DecoderRequest request) {
    request.clip.alpha = AlphaCodec::none;
    request.clip.colour = Colour{};
    request.clip.several_video_tracks = false;
    request.colour_gaps = ColourGaps::from_frames;
    return request;
}

bool makes_choices(const DecoderRequest& request) {
    return video_decoder_for(request.clip) != nullptr || mapped_stream_for(request.clip) != nullptr ||
           colour_conversion_for(request.clip.colour) != ColourConversion::none;
}

}  // namespace

const char* const kNoRoomNote =
    "the clip's path leaves no room in ffmpeg's command for what its header asks (the colour conversion, "
    "libvpx's decoder or its first video track), so the clip imports without it";

FallbackLadder fallback_ladder(const DecoderRequest& request) noexcept {
    FallbackLadder ladder{};
    ladder.rungs[ladder.count++] = request;
    if (!makes_choices(request)) return ladder;
    const ColourConversion conversion = colour_conversion_for(request.clip.colour);
    if (request.colour_gaps == ColourGaps::from_frames && leaves_colour_unsaid(request.clip.colour, conversion)) {
        DecoderRequest defaults = request;
        defaults.colour_gaps = ColourGaps::defaults;
        ladder.notes[ladder.count] = kDefaultsNote;
        ladder.rungs[ladder.count++] = defaults;
    }
    ladder.notes[ladder.count] = plain_note(request);
    ladder.rungs[ladder.count++] = plain_request(request);
    return ladder;
}

}  // namespace ffmpeg_import
