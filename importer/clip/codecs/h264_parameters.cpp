#include "importer/clip/codecs/h264_parameters.h"

#include "importer/clip/bytes/big_endian.h"
#include "importer/clip/codecs/vui_colour.h"

namespace ffmpeg_import {
namespace {

constexpr unsigned kSpsNalType = 7;

// The profiles whose SPS carries the chroma format, bit depths and
// scaling matrices (ITU-T H.264 7.3.2.1.1).
bool has_chroma_fields(std::uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
        case 134: case 135:
            return true;
        default:
            return false;
    }
}

// scaling_list(): its deltas, whose values nothing here needs.
void skip_scaling_list(BitReader& bits, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !bits.failed(); ++j) {
        if (next != 0) {
            const std::int32_t delta = bits.se();
            if (delta < -128 || delta > 127) {
                bits.fail();
                return;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

}  // namespace

StreamColour read_h264_sps(ByteSpan nal) noexcept {
    // forbidden_zero_bit, nal_ref_idc, nal_unit_type.
    if (nal.size < 2 || (nal.data[0] & 0x80) != 0 || (nal.data[0] & 0x1F) != kSpsNalType) return {};
    BitReader bits({nal.data + 1, nal.size - 1}, BitReader::Escapes::removed);
    const std::uint32_t profile = bits.bits(8);
    bits.skip(16);                                    // constraint flags, level_idc
    if (bits.ue() > 31) return {};                    // seq_parameter_set_id
    if (has_chroma_fields(profile)) {
        const std::uint32_t chroma_format = bits.ue();
        if (chroma_format > 3) return {};
        if (chroma_format == 3) bits.skip(1);         // separate_colour_plane_flag
        if (bits.ue() > 6 || bits.ue() > 6) return {};  // bit_depth_luma_minus8, bit_depth_chroma_minus8
        bits.skip(1);                                 // qpprime_y_zero_transform_bypass_flag
        if (bits.flag()) {                            // seq_scaling_matrix_present_flag
            const int lists = chroma_format != 3 ? 8 : 12;
            for (int i = 0; i < lists && !bits.failed(); ++i)
                if (bits.flag()) skip_scaling_list(bits, i < 6 ? 16 : 64);
        }
    }
    if (bits.ue() > 12) return {};                    // log2_max_frame_num_minus4
    const std::uint32_t poc_type = bits.ue();
    if (poc_type == 0) {
        if (bits.ue() > 12) return {};                // log2_max_pic_order_cnt_lsb_minus4
    } else if (poc_type == 1) {
        bits.skip(1);                                 // delta_pic_order_always_zero_flag
        bits.se();                                    // offset_for_non_ref_pic
        bits.se();                                    // offset_for_top_to_bottom_field
        const std::uint32_t cycle = bits.ue();        // num_ref_frames_in_pic_order_cnt_cycle
        if (cycle > 255) return {};
        for (std::uint32_t i = 0; i < cycle && !bits.failed(); ++i) bits.se();
    } else if (poc_type != 2) {
        return {};
    }
    bits.ue();                                        // max_num_ref_frames
    bits.skip(1);                                     // gaps_in_frame_num_value_allowed_flag
    bits.ue();                                        // pic_width_in_mbs_minus1
    bits.ue();                                        // pic_height_in_map_units_minus1
    if (!bits.flag()) bits.skip(1);                   // frame_mbs_only_flag, mb_adaptive_frame_field_flag
    bits.skip(1);                                     // direct_8x8_inference_flag
    if (bits.flag()) {                                // frame_cropping_flag
        for (int i = 0; i < 4; ++i) bits.ue();
    }
    if (bits.failed() || !bits.flag()) return {};     // vui_parameters_present_flag
    return read_vui_colour(bits);
}

StreamColour read_avc_configuration(ByteSpan record) noexcept {
    // configurationVersion 1, profile, compatibility, level, lengthSizeMinusOne,
    // numOfSequenceParameterSets, then each SPS with its 16-bit length.
    if (record.size < 8 || record.data[0] != 1) return {};
    const unsigned sets = record.data[5] & 0x1F;
    if (sets == 0) return {};
    const std::size_t length = be16(record.data + 6);
    if (length > record.size - 8) return {};
    return read_h264_sps({record.data + 8, length});
}

}  // namespace ffmpeg_import
