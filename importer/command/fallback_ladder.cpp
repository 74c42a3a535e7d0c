#include "importer/command/fallback_ladder.h"

#include "importer/command/colour_conversion.h"

namespace ffmpeg_import {
namespace {

// What the plain command of the same track leaves out, in plain words:
// what the picture goes without, and the reason seen (FFmpeg exited with
// an error before its first frame, and without them it delivers).
const char* plain_note(const DecoderRequest& request) {
    const bool decoder = video_decoder_for(request.clip) != nullptr;
    if (decoder && colour_conversion_for(request.clip.colour) != ColourConversion::none)
        return "ffmpeg refused the libvpx decoder or the colour conversion (a build without libvpx or zscale "
               "does), so the clip imports without its transparency and with its colours unconverted";
    if (decoder)
        return "ffmpeg refused the libvpx decoder (a build without libvpx does), so the clip imports without "
               "its transparency";
    return "ffmpeg refused the colour conversion (a build without the zscale filter does, and zscale "
           "refuses some clips), so the clip imports with its HDR or wide-gamut colours unconverted";
}

// Every command naming the track gave up before its first byte, the plain
// one too: the track itself cannot be decoded (its codec missing from
// this FFmpeg, say), whatever was asked of it.
constexpr const char* kOwnChoiceNote =
    "ffmpeg could not decode the video track a player shows, so the clip imports the video track ffmpeg picks, "
    "as ffmpeg alone shows it";

constexpr const char* kDefaultsNote =
    "neither the clip's header nor its frames say all of its colours, so BT.2020's are assumed for what they "
    "leave unsaid";

// No decoder and no conversion asked for: the track stays named.
DecoderRequest plain_request(DecoderRequest request) {
    request.clip.alpha = AlphaCodec::none;
    request.clip.colour = Colour{};
    request.colour_gaps = ColourGaps::from_frames;
    return request;
}

// Nothing asked for at all: FFmpeg's own track too.
DecoderRequest own_choice_request(const DecoderRequest& request) {
    DecoderRequest own = plain_request(request);
    own.clip.several_video_tracks = false;
    own.clip.video_stream = 0;
    return own;
}

bool asks_decoder_or_conversion(const DecoderRequest& request) {
    return video_decoder_for(request.clip) != nullptr ||
           colour_conversion_for(request.clip.colour) != ColourConversion::none;
}

}  // namespace

const char* const kNoRoomNote =
    "the clip's path leaves no room in ffmpeg's command for what its header asks (the colour conversion, "
    "libvpx's decoder or the video track a player shows), so the clip imports without it";

FallbackLadder fallback_ladder(const DecoderRequest& request) noexcept {
    FallbackLadder ladder{};
    ladder.rungs[ladder.count++] = request;
    const bool asks = asks_decoder_or_conversion(request);
    const bool maps = maps_video_stream(request.clip);
    if (!asks && !maps) return ladder;
    const ColourConversion conversion = colour_conversion_for(request.clip.colour);
    if (request.colour_gaps == ColourGaps::from_frames && leaves_colour_unsaid(request.clip.colour, conversion)) {
        DecoderRequest defaults = request;
        defaults.colour_gaps = ColourGaps::defaults;
        ladder.notes[ladder.count] = kDefaultsNote;
        ladder.rungs[ladder.count++] = defaults;
    }
    if (asks) {
        ladder.notes[ladder.count] = plain_note(request);
        ladder.rungs[ladder.count++] = plain_request(request);
    }
    if (maps) {
        ladder.notes[ladder.count] = kOwnChoiceNote;
        ladder.rungs[ladder.count++] = own_choice_request(request);
    }
    return ladder;
}

}  // namespace ffmpeg_import
