#include "importer/clip/codecs/codec_configuration.h"

#include "importer/clip/codecs/av1_sequence.h"
#include "importer/clip/codecs/h264_parameters.h"
#include "importer/clip/codecs/hevc_parameters.h"
#include "importer/clip/codecs/vp9_config.h"
#include "importer/clip/frame_colour.h"

namespace ffmpeg_import {
namespace {

constexpr std::uint8_t kBt2020 = 9;

}  // namespace

CodecConfiguration read_codec_configuration(VideoCodec codec, ByteSpan record) noexcept {
    CodecConfiguration configuration;
    configuration.codec = codec;
    switch (codec) {
        case VideoCodec::h264: {
            const AvcConfiguration avc = read_avc_configuration(record, &configuration.sets);
            if (avc.valid) configuration.nal_length_bytes = avc.length_bytes;
            break;
        }
        case VideoCodec::hevc: {
            const HevcConfiguration hevc = read_hevc_configuration(record, &configuration.sets, &configuration.sei);
            if (hevc.valid) configuration.nal_length_bytes = hevc.length_bytes;
            break;
        }
        case VideoCodec::av1:
            configuration.colour = read_av1_configuration(record);
            break;
        case VideoCodec::vp9:
            configuration.colour = read_vp9_configuration(record);
            break;
        case VideoCodec::other:
            break;
    }
    return configuration;
}

bool first_frame_needed(const CodecConfiguration& configuration, const Colour& container) noexcept {
    const Colour frames = frame_colour(container, stream_colour(configuration));
    switch (configuration.codec) {
        case VideoCodec::h264:
        case VideoCodec::hevc: {
            if (configuration.nal_length_bytes == 0) return false;
            StreamColour agreed;
            if (!configuration.sets.agreed_colour(&agreed)) return true;
            if (frames.transfer == Colour::kPq) return true;
            return frames.transfer != Colour::kHlg &&
                   (frames.primaries == kBt2020 || frames.primaries == Colour::kUnspecified);
        }
        case VideoCodec::av1:
            // A sequence header read always gives the range.
            return !configuration.colour.ranged || frames.transfer == Colour::kPq;
        case VideoCodec::vp9:
            // FFmpeg's decoder tags the frames' matrix and range from each
            // key frame's header, whatever vpcC or Colour say: no record
            // knows them.
            return true;
        case VideoCodec::other:
            return false;
    }
    return false;
}

StreamColour stream_colour(const CodecConfiguration& configuration) noexcept {
    if (configuration.codec != VideoCodec::h264 && configuration.codec != VideoCodec::hevc)
        return configuration.colour;
    // The SPS the first slice uses; where that is not known, the one
    // every SPS agrees with would be it, whichever the slice names.
    StreamColour colour;
    const ParameterSets& sets = configuration.sets;
    const int pps = configuration.first_slice_pps;
    const bool known =
        (pps >= 0 && sets.colour_of_pps(static_cast<std::uint32_t>(pps), &colour)) || sets.agreed_colour(&colour);
    if (!known) colour = StreamColour{};
    if (configuration.sei.replaces_transfer()) {
        // The primaries and matrix stay what the VUI said, or unsaid.
        colour.described = true;
        colour.transfer = configuration.sei.preferred_transfer;
    }
    return colour;
}

StreamBrightness stream_brightness(const CodecConfiguration& configuration) noexcept {
    switch (configuration.codec) {
        case VideoCodec::h264:
        case VideoCodec::hevc: return configuration.sei.brightness;
        case VideoCodec::av1: return configuration.brightness;
        default: return {};
    }
}

}  // namespace ffmpeg_import
