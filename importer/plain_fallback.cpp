/*
 * Reports what the plain FFmpeg command leaves out of a clip, and builds the request without those
 * choices. The two functions go together: whatever plain_request drops, fallback_note must name.
 */
#include "importer/plain_fallback.h"

#include "importer/colour_conversion.h"

namespace ffmpeg_import {

const char* fallback_note(const DecoderRequest& request) noexcept {
    const bool decoder = video_decoder_for(request.clip) != nullptr;
    const bool conversion = colour_conversion_for(request.clip.colour) != ColourConversion::none;
    // Both choices were made: one note names both, because the plain command drops them together.
    if (decoder && conversion)
        return "this ffmpeg lacks the libvpx decoder or the zscale filter, so the clip imports without its "
               "transparency and with its colours unconverted";
    if (decoder) return "this ffmpeg lacks the libvpx decoder, so the clip imports without its transparency";
    if (conversion)
        return "this ffmpeg lacks the zscale filter, so the clip imports with its HDR or wide-gamut colours "
               "unconverted";
    // Neither choice was made, so the session needs no fallback.
    return nullptr;
}

DecoderRequest plain_request(DecoderRequest request) noexcept {
    request.clip.alpha = AlphaCodec::none;
    request.clip.colour = Colour{};
    return request;
}

}  // namespace ffmpeg_import
