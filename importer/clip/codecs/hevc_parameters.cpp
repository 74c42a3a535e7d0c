#include "importer/clip/codecs/hevc_parameters.h"

#include "importer/clip/bytes/big_endian.h"
#include "importer/clip/codecs/vui_colour.h"

namespace ffmpeg_import {
namespace {

constexpr unsigned kSpsType = 33;
constexpr unsigned kPrefixSeiType = 39;
constexpr unsigned kSuffixSeiType = 40;
constexpr std::uint32_t kMasteringDisplayColourVolume = 137;
constexpr std::uint32_t kContentLightLevelInfo = 144;

constexpr int kMaxShortTermSets = 64;
constexpr std::uint32_t kMaxPicturesAPerDirection = 16;
constexpr int kMaxDeltaPocs = 32;

unsigned nal_type(ByteSpan nal) { return (nal.data[0] >> 1) & 0x3F; }
unsigned layer_id(ByteSpan nal) { return (nal.data[0] & 1u) << 5 | nal.data[1] >> 3; }

// A NAL unit's two header bytes: forbidden_zero_bit 0, a type, a layer.
bool header_ok(ByteSpan nal) { return nal.size >= 2 && (nal.data[0] & 0x80) == 0; }

// profile_tier_level(1, max_sub_layers_minus1) (7.3.3): 88 bits of the
// general profile, 8 of its level, then each sub-layer's, as flagged.
void skip_profile_tier_level(BitReader& bits, std::uint32_t max_sub_layers_minus1) {
    bits.skip(88 + 8);
    bool profile_present[8] = {};
    bool level_present[8] = {};
    for (std::uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        profile_present[i] = bits.flag();
        level_present[i] = bits.flag();
    }
    if (max_sub_layers_minus1 > 0) bits.skip(2 * (8 - max_sub_layers_minus1));  // reserved_zero_2bits
    for (std::uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        if (profile_present[i]) bits.skip(88);
        if (level_present[i]) bits.skip(8);
    }
}

// scaling_list_data() (7.3.4): its values, which nothing here needs.
void skip_scaling_list_data(BitReader& bits) {
    for (int size_id = 0; size_id < 4; ++size_id) {
        for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
            if (!bits.flag()) {                              // scaling_list_pred_mode_flag
                if (bits.ue() > static_cast<std::uint32_t>(matrix_id)) bits.fail();
                continue;
            }
            const int coefficients = size_id == 0 ? 16 : 64;
            if (size_id > 1) bits.se();                      // scaling_list_dc_coef_minus8
            for (int i = 0; i < coefficients && !bits.failed(); ++i) bits.se();
        }
    }
}

// st_ref_pic_set(index) (7.3.7) of an SPS, with the delta POCs of each set
// before it counted as FFmpeg counts them: every entry used or flagged.
void skip_short_term_set(BitReader& bits, int index, int (&delta_pocs)[kMaxShortTermSets]) {
    if (index != 0 && bits.flag()) {                          // inter_ref_pic_set_prediction_flag
        bits.skip(1);                                         // delta_rps_sign
        bits.ue();                                            // abs_delta_rps_minus1
        int count = 0;
        for (int j = 0; j <= delta_pocs[index - 1] && !bits.failed(); ++j) {
            const bool used = bits.flag();                    // used_by_curr_pic_flag
            if (used || bits.flag()) ++count;                 // use_delta_flag
        }
        if (count > kMaxDeltaPocs) bits.fail();
        delta_pocs[index] = count;
        return;
    }
    const std::uint32_t negative = bits.ue();
    const std::uint32_t positive = bits.ue();
    if (negative > kMaxPicturesAPerDirection || positive > kMaxPicturesAPerDirection) {
        bits.fail();
        return;
    }
    for (std::uint32_t i = 0; i < negative + positive && !bits.failed(); ++i) {
        bits.ue();                                            // delta_poc_sN_minus1
        bits.skip(1);                                         // used_by_curr_pic_sN_flag
    }
    delta_pocs[index] = static_cast<int>(negative + positive);
}

}  // namespace

StreamColour read_hevc_sps(ByteSpan nal) noexcept {
    if (!header_ok(nal) || nal_type(nal) != kSpsType || layer_id(nal) != 0) return {};
    BitReader bits({nal.data + 2, nal.size - 2}, BitReader::Escapes::removed);
    bits.skip(4);                                             // sps_video_parameter_set_id
    const std::uint32_t max_sub_layers_minus1 = bits.bits(3);
    if (max_sub_layers_minus1 > 6) return {};
    bits.skip(1);                                             // sps_temporal_id_nesting_flag
    skip_profile_tier_level(bits, max_sub_layers_minus1);
    if (bits.ue() > 15) return {};                            // sps_seq_parameter_set_id
    const std::uint32_t chroma_format = bits.ue();
    if (chroma_format > 3) return {};
    if (chroma_format == 3) bits.skip(1);                     // separate_colour_plane_flag
    bits.ue();                                                // pic_width_in_luma_samples
    bits.ue();                                                // pic_height_in_luma_samples
    if (bits.flag()) {                                        // conformance_window_flag
        for (int i = 0; i < 4; ++i) bits.ue();
    }
    if (bits.ue() > 8 || bits.ue() > 8) return {};            // bit_depth_luma_minus8, bit_depth_chroma_minus8
    const std::uint32_t poc_lsb_bits = bits.ue() + 4;         // log2_max_pic_order_cnt_lsb_minus4
    if (poc_lsb_bits > 16) return {};
    const bool every_sub_layer = bits.flag();                 // sps_sub_layer_ordering_info_present_flag
    for (std::uint32_t i = every_sub_layer ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
        for (int j = 0; j < 3; ++j) bits.ue();                // max_dec_pic_buffering, num_reorder, latency
    }
    for (int i = 0; i < 6; ++i) bits.ue();                    // block and transform sizes, hierarchy depths
    if (bits.flag() && bits.flag()) skip_scaling_list_data(bits);  // scaling_list_enabled, ..._data_present
    bits.skip(2);                                             // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (bits.flag()) {                                        // pcm_enabled_flag
        bits.skip(8);                                         // pcm sample bit depths
        bits.ue();
        bits.ue();
        bits.skip(1);                                         // pcm_loop_filter_disabled_flag
    }
    const std::uint32_t short_term_sets = bits.ue();
    if (short_term_sets > kMaxShortTermSets) return {};
    int delta_pocs[kMaxShortTermSets] = {};
    for (std::uint32_t i = 0; i < short_term_sets && !bits.failed(); ++i)
        skip_short_term_set(bits, static_cast<int>(i), delta_pocs);
    if (bits.flag()) {                                        // long_term_ref_pics_present_flag
        const std::uint32_t long_term = bits.ue();
        if (long_term > 32) return {};
        for (std::uint32_t i = 0; i < long_term && !bits.failed(); ++i) bits.skip(poc_lsb_bits + 1);
    }
    bits.skip(2);                                             // sps_temporal_mvp, strong_intra_smoothing
    if (bits.failed() || !bits.flag()) return {};             // vui_parameters_present_flag
    return read_vui_colour(bits);
}

void read_hevc_sei(ByteSpan nal, Brightness* brightness) noexcept {
    if (!header_ok(nal)) return;
    const unsigned type = nal_type(nal);
    if (type != kPrefixSeiType && type != kSuffixSeiType) return;
    BitReader bits({nal.data + 2, nal.size - 2}, BitReader::Escapes::removed);
    // sei_message() after sei_message() (7.3.5), each of its own size; a
    // message cut by the unit's end ends the reading, keeping the whole
    // ones before it. The trailing bits read as a message that fails.
    for (int messages = 0; messages < 64 && !bits.failed(); ++messages) {
        std::uint32_t payload_type = 0;
        std::uint32_t byte = 0;
        do {
            byte = bits.bits(8);
            payload_type += byte;
        } while (byte == 0xFF && !bits.failed() && payload_type < 0x10000);
        std::uint32_t payload_size = 0;
        do {
            byte = bits.bits(8);
            payload_size += byte;
        } while (byte == 0xFF && !bits.failed() && payload_size < 0x10000);
        if (bits.failed()) return;
        if (payload_type == kMasteringDisplayColourVolume && payload_size >= 24) {
            bits.skip(8 * 16);                                // display primaries, white point
            const std::uint32_t peak = bits.bits(32);         // in 0.0001 cd/m2
            bits.skip(32);
            bits.skip(8 * (payload_size - 24));
            if (!bits.failed() && brightness->mastering_peak == 0)
                brightness->mastering_peak = static_cast<std::uint32_t>((std::uint64_t{peak} + 5000) / 10000);
        } else if (payload_type == kContentLightLevelInfo && payload_size >= 4) {
            const std::uint32_t max_content_light = bits.bits(16);
            bits.skip(16);
            bits.skip(8 * (payload_size - 4));
            if (!bits.failed() && brightness->max_content_light == 0)
                brightness->max_content_light = max_content_light;
        } else {
            bits.skip(8 * std::uint64_t{payload_size});
        }
    }
}

HevcConfiguration read_hevc_configuration(ByteSpan record) noexcept {
    // configurationVersion 1, then 21 bytes of profile and stream facts,
    // the last byte's low bits lengthSizeMinusOne, then numOfArrays.
    constexpr std::size_t kHeaderBytes = 23;
    HevcConfiguration configuration;
    if (record.size < kHeaderBytes || record.data[0] != 1) return {};
    configuration.length_bytes = (record.data[21] & 3) + 1;
    const unsigned arrays = record.data[22];
    std::size_t at = kHeaderBytes;
    bool sps_seen = false;
    configuration.valid = true;
    // Each NAL unit read whole counts; one cut short (the record's end,
    // or the part of a large record the caller could read) ends the walk.
    for (unsigned array = 0; array < arrays; ++array) {
        if (record.size - at < 3) return configuration;
        const unsigned type = record.data[at] & 0x3F;
        const unsigned units = be16(record.data + at + 1);
        at += 3;
        for (unsigned unit = 0; unit < units; ++unit) {
            if (record.size - at < 2) return configuration;
            const std::size_t length = be16(record.data + at);
            at += 2;
            if (length > record.size - at) return configuration;
            const ByteSpan nal{record.data + at, length};
            at += length;
            if (type == kSpsType && !sps_seen && header_ok(nal) && layer_id(nal) == 0) {
                sps_seen = true;
                configuration.colour = read_hevc_sps(nal);
            } else if (type == kPrefixSeiType || type == kSuffixSeiType) {
                read_hevc_sei(nal, &configuration.brightness);
            }
        }
    }
    return configuration;
}

Brightness read_hevc_access_unit(ByteSpan bytes, int length_bytes) noexcept {
    Brightness brightness;
    if (length_bytes < 1 || length_bytes > 4) return brightness;
    const auto size_bytes = static_cast<std::size_t>(length_bytes);
    std::size_t at = 0;
    for (int units = 0; units < 64 && bytes.size - at >= size_bytes; ++units) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < size_bytes; ++i) length = length << 8 | bytes.data[at + i];
        at += size_bytes;
        if (length > bytes.size - at) break;  // cut by what was read
        read_hevc_sei({bytes.data + at, length}, &brightness);
        at += length;
    }
    return brightness;
}

}  // namespace ffmpeg_import
