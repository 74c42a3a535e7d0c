#include "importer/clip/codecs/codec_configuration.h"

#include "importer/clip/codecs/av1_sequence.h"
#include "importer/clip/codecs/h264_parameters.h"
#include "importer/clip/codecs/hevc_parameters.h"
#include "importer/clip/codecs/vp9_config.h"

namespace ffmpeg_import {

CodecConfiguration read_codec_configuration(VideoCodec codec, ByteSpan record) noexcept {
    CodecConfiguration configuration;
    switch (codec) {
        case VideoCodec::h264:
            configuration.colour = read_avc_configuration(record);
            break;
        case VideoCodec::hevc: {
            const HevcConfiguration hevc = read_hevc_configuration(record);
            if (!hevc.valid) break;
            configuration.colour = hevc.colour;
            configuration.brightness = hevc.brightness;
            configuration.nal_length_bytes = hevc.length_bytes;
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

}  // namespace ffmpeg_import
