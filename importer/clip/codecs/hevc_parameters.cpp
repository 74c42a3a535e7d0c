#include "importer/clip/codecs/hevc_parameters.h"

#include "importer/clip/bytes/big_endian.h"
#include "importer/clip/codecs/vui_colour.h"

namespace ffmpeg_import {
namespace {

// NAL unit types (ITU-T H.265 Table 7-1): slices of 0 to 9 and of 16 to
// 21, 16 to 23 the IRAP pictures' (22 and 23 reserved).
constexpr unsigned kLastSliceType = 9;
constexpr unsigned kFirstIrapType = 16;
constexpr unsigned kLastIrapSliceType = 21;
constexpr unsigned kLastIrapType = 23;
constexpr unsigned kSpsType = 33;
constexpr unsigned kPpsType = 34;
constexpr unsigned kPrefixSeiType = 39;
constexpr std::uint32_t kMaxSpsId = 15;
constexpr std::uint32_t kMaxPpsId = 63;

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

SpsColour read_hevc_sps(ByteSpan nal) noexcept {
    SpsColour sps;
    if (!header_ok(nal) || nal_type(nal) != kSpsType || layer_id(nal) != 0) return sps;
    BitReader bits({nal.data + 2, nal.size - 2}, BitReader::Escapes::removed);
    bits.skip(4);                                             // sps_video_parameter_set_id
    const std::uint32_t max_sub_layers_minus1 = bits.bits(3);
    if (max_sub_layers_minus1 > 6) return sps;
    bits.skip(1);                                             // sps_temporal_id_nesting_flag
    skip_profile_tier_level(bits, max_sub_layers_minus1);
    const std::uint32_t id = bits.ue();                       // sps_seq_parameter_set_id
    if (bits.failed() || id > kMaxSpsId) return sps;
    sps.id_read = true;
    sps.id = static_cast<std::uint8_t>(id);
    const std::uint32_t chroma_format = bits.ue();
    if (chroma_format > 3) return sps;
    if (chroma_format == 3) bits.skip(1);                     // separate_colour_plane_flag
    bits.ue();                                                // pic_width_in_luma_samples
    bits.ue();                                                // pic_height_in_luma_samples
    if (bits.flag()) {                                        // conformance_window_flag
        for (int i = 0; i < 4; ++i) bits.ue();
    }
    if (bits.ue() > 8 || bits.ue() > 8) return sps;           // bit_depth_luma_minus8, bit_depth_chroma_minus8
    const std::uint32_t poc_lsb_bits = bits.ue() + 4;         // log2_max_pic_order_cnt_lsb_minus4
    if (poc_lsb_bits > 16) return sps;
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
    if (short_term_sets > kMaxShortTermSets) return sps;
    int delta_pocs[kMaxShortTermSets] = {};
    for (std::uint32_t i = 0; i < short_term_sets && !bits.failed(); ++i)
        skip_short_term_set(bits, static_cast<int>(i), delta_pocs);
    if (bits.flag()) {                                        // long_term_ref_pics_present_flag
        const std::uint32_t long_term = bits.ue();
        if (long_term > 32) return sps;
        for (std::uint32_t i = 0; i < long_term && !bits.failed(); ++i) bits.skip(poc_lsb_bits + 1);
    }
    bits.skip(2);                                             // sps_temporal_mvp, strong_intra_smoothing
    const bool vui = bits.flag();                             // vui_parameters_present_flag
    if (bits.failed()) return sps;
    if (vui && !read_vui_colour(bits, &sps.colour)) return sps;
    // FFmpeg's decoder tags the frames of an SPS without a video signal
    // type limited, whatever the container says.
    sps.colour.range_implied = !sps.colour.ranged;
    sps.colour.ranged = true;
    sps.valid = true;
    return sps;
}

PpsLink read_hevc_pps(ByteSpan nal) noexcept {
    PpsLink pps;
    if (!header_ok(nal) || nal_type(nal) != kPpsType) return pps;
    BitReader bits({nal.data + 2, nal.size - 2}, BitReader::Escapes::removed);
    const std::uint32_t id = bits.ue();                       // pps_pic_parameter_set_id
    const std::uint32_t sps_id = bits.ue();                   // pps_seq_parameter_set_id
    if (bits.failed() || id > kMaxPpsId || sps_id > kMaxSpsId) return pps;
    pps.valid = true;
    pps.id = static_cast<std::uint8_t>(id);
    pps.sps_id = static_cast<std::uint8_t>(sps_id);
    return pps;
}

bool is_hevc_slice(ByteSpan nal) noexcept {
    if (!header_ok(nal) || layer_id(nal) != 0) return false;
    const unsigned type = nal_type(nal);
    return type <= kLastSliceType || (type >= kFirstIrapType && type <= kLastIrapSliceType);
}

int read_hevc_slice_pps(ByteSpan nal) noexcept {
    if (!is_hevc_slice(nal)) return -1;
    BitReader bits({nal.data + 2, nal.size - 2}, BitReader::Escapes::removed);
    bits.skip(1);                                             // first_slice_segment_in_pic_flag
    const unsigned type = nal_type(nal);
    if (type >= kFirstIrapType && type <= kLastIrapType) bits.skip(1);  // no_output_of_prior_pics_flag
    const std::uint32_t pps_id = bits.ue();                   // slice_pic_parameter_set_id
    if (bits.failed() || pps_id > kMaxPpsId) return -1;
    return static_cast<int>(pps_id);
}

bool is_hevc_prefix_sei(ByteSpan nal) noexcept { return header_ok(nal) && nal_type(nal) == kPrefixSeiType; }

void read_hevc_sei(ByteSpan nal, SeiWord* word) noexcept {
    if (is_hevc_prefix_sei(nal)) read_sei_messages({nal.data + 2, nal.size - 2}, word);
}

HevcConfiguration read_hevc_configuration(ByteSpan record, ParameterSets* sets, SeiWord* sei) noexcept {
    // configurationVersion 1, then 21 bytes of profile and stream facts,
    // the last byte's low bits lengthSizeMinusOne, then numOfArrays.
    constexpr std::size_t kHeaderBytes = 23;
    HevcConfiguration configuration;
    if (record.size < kHeaderBytes || record.data[0] != 1) return configuration;
    configuration.length_bytes = (record.data[21] & 3) + 1;
    const unsigned arrays = record.data[22];
    std::size_t at = kHeaderBytes;
    configuration.valid = true;
    // Each NAL unit read whole counts; one cut short (the record's end,
    // or the part of a large record the caller could read) ends the walk.
    // FFmpeg reads each unit by its own type, whatever its array's says.
    for (unsigned array = 0; array < arrays; ++array) {
        if (record.size - at < 3) return configuration;
        const unsigned units = be16(record.data + at + 1);
        at += 3;
        for (unsigned unit = 0; unit < units; ++unit) {
            if (record.size - at < 2) return configuration;
            const std::size_t length = be16(record.data + at);
            at += 2;
            if (length > record.size - at) return configuration;
            const ByteSpan nal{record.data + at, length};
            at += length;
            if (!header_ok(nal)) continue;
            if (nal_type(nal) == kSpsType && layer_id(nal) == 0) sets->add_sps(read_hevc_sps(nal));
            else if (nal_type(nal) == kPpsType) sets->add_pps(read_hevc_pps(nal));
            else read_hevc_sei(nal, sei);
        }
    }
    return configuration;
}

}  // namespace ffmpeg_import
