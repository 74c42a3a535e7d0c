/*
 * Reads what an H.264 stream says of its colour and of which parameter set governs it: an SPS's id
 * and VUI colour, a PPS's own id and its SPS id, and a slice header's PPS id. A caller follows
 * these ids from the first slice to its PPS and then to that PPS's SPS. Each reader drops the NAL
 * header byte and reads with emulation-prevention bytes removed, checking each count or id it
 * needs against a bound. An SPS that stops part-way keeps `id_read` but never sets `valid`. The
 * avcC walk passes each SPS or PPS unit to `ParameterSets` in record order.
 */
#include "importer/clip/codecs/h264_parameters.h"

#include "importer/clip/bytes/big_endian.h"
#include "importer/clip/codecs/vui_colour.h"

namespace ffmpeg_import {
namespace {

constexpr unsigned kSliceNalType = 1;
constexpr unsigned kIdrSliceNalType = 5;
constexpr unsigned kSpsNalType = 7;
constexpr unsigned kPpsNalType = 8;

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
    // Both start at 8 as scaling_list() requires; once `next` is 0, no more deltas are read and
    // the rest of the list repeats `last`. Example: last 8 with delta 5 gives next 13; a following
    // delta of -13 gives next 0.
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !bits.failed(); ++j) {
        if (next != 0) {
            const std::int32_t delta = bits.se();
            // A delta outside the signed byte range fails the reader, so the SPS that called this
            // is never marked valid.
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

SpsColour read_h264_sps(ByteSpan nal) noexcept {
    SpsColour sps;
    // forbidden_zero_bit, nal_ref_idc, nal_unit_type.
    if (nal.size < 2 || (nal.data[0] & 0x80) != 0 || h264_nal_type(nal) != kSpsNalType) return sps;
    BitReader bits({nal.data + 1, nal.size - 1}, BitReader::Escapes::removed);
    const std::uint32_t profile = bits.bits(8);
    bits.skip(16);                                    // constraint flags, level_idc
    const std::uint32_t id = bits.ue();               // seq_parameter_set_id
    // From here on an early return still yields the id, with `valid` false.
    if (bits.failed() || id >= ParameterSets::kSpsIds) return sps;
    sps.id_read = true;
    sps.id = static_cast<std::uint8_t>(id);
    if (has_chroma_fields(profile)) {
        const std::uint32_t chroma_format = bits.ue();
        if (chroma_format > 3) return sps;
        if (chroma_format == 3) bits.skip(1);         // separate_colour_plane_flag
        // Either bit depth above 6 (beyond 14 bits) ends the read; short-circuiting leaves the
        // chroma depth unread when luma already fails.
        if (bits.ue() > 6 || bits.ue() > 6) return sps;  // bit_depth_luma_minus8, bit_depth_chroma_minus8
        bits.skip(1);                                 // qpprime_y_zero_transform_bypass_flag
        if (bits.flag()) {                            // seq_scaling_matrix_present_flag
            // Without 4:4:4 there are 6 lists of 4x4 (16 entries) and 2 of 8x8 (64); with 4:4:4
            // the 8x8 lists number 6, for 12 in all.
            const int lists = chroma_format != 3 ? 8 : 12;
            for (int i = 0; i < lists && !bits.failed(); ++i)
                if (bits.flag()) skip_scaling_list(bits, i < 6 ? 16 : 64);
        }
    }
    if (bits.ue() > 12) return sps;                   // log2_max_frame_num_minus4
    const std::uint32_t poc_type = bits.ue();
    if (poc_type == 0) {
        if (bits.ue() > 12) return sps;               // log2_max_pic_order_cnt_lsb_minus4
    } else if (poc_type == 1) {
        bits.skip(1);                                 // delta_pic_order_always_zero_flag
        bits.se();                                    // offset_for_non_ref_pic
        bits.se();                                    // offset_for_top_to_bottom_field
        const std::uint32_t cycle = bits.ue();        // num_ref_frames_in_pic_order_cnt_cycle
        // The bound keeps the loop of signed offsets to at most 255 reads.
        if (cycle > 255) return sps;
        for (std::uint32_t i = 0; i < cycle && !bits.failed(); ++i) bits.se();
    } else if (poc_type != 2) {
        return sps;
    }
    bits.ue();                                        // max_num_ref_frames
    bits.skip(1);                                     // gaps_in_frame_num_value_allowed_flag
    bits.ue();                                        // pic_width_in_mbs_minus1
    bits.ue();                                        // pic_height_in_map_units_minus1
    // mb_adaptive_frame_field_flag is present only when frame_mbs_only_flag is 0.
    if (!bits.flag()) bits.skip(1);                   // frame_mbs_only_flag, mb_adaptive_frame_field_flag
    bits.skip(1);                                     // direct_8x8_inference_flag
    if (bits.flag()) {                                // frame_cropping_flag
        for (int i = 0; i < 4; ++i) bits.ue();
    }
    const bool vui = bits.flag();                     // vui_parameters_present_flag
    // Checked before the VUI so a cut SPS without VUI is not taken as valid with default colour.
    if (bits.failed()) return sps;
    // A VUI that fails leaves `valid` false, though colour fields read before the failure may
    // already be set.
    if (vui && !read_vui_colour(bits, &sps.colour)) return sps;
    sps.valid = true;
    return sps;
}

PpsLink read_h264_pps(ByteSpan nal) noexcept {
    PpsLink pps;
    if (nal.size < 2 || (nal.data[0] & 0x80) != 0 || h264_nal_type(nal) != kPpsNalType) return pps;
    BitReader bits({nal.data + 1, nal.size - 1}, BitReader::Escapes::removed);
    const std::uint32_t id = bits.ue();               // pic_parameter_set_id
    const std::uint32_t sps_id = bits.ue();           // seq_parameter_set_id
    // Ids past the table sizes of `ParameterSets` are refused, not clamped.
    if (bits.failed() || id >= ParameterSets::kPpsIds || sps_id >= ParameterSets::kSpsIds) return pps;
    pps.valid = true;
    pps.id = static_cast<std::uint8_t>(id);
    pps.sps_id = static_cast<std::uint8_t>(sps_id);
    return pps;
}

bool is_h264_slice(ByteSpan nal) noexcept {
    const unsigned type = h264_nal_type(nal);
    return type == kSliceNalType || type == kIdrSliceNalType;
}

int read_h264_slice_pps(ByteSpan nal) noexcept {
    // -1 on every failure, so the caller's first slice PPS stays unknown.
    if (nal.size < 2 || (nal.data[0] & 0x80) != 0 || !is_h264_slice(nal)) return -1;
    BitReader bits({nal.data + 1, nal.size - 1}, BitReader::Escapes::removed);
    bits.ue();                                        // first_mb_in_slice
    const std::uint32_t slice_type = bits.ue();
    const std::uint32_t pps_id = bits.ue();           // pic_parameter_set_id
    // slice_type runs 0 to 9; a larger value marks the header as damaged.
    if (bits.failed() || slice_type > 9 || pps_id >= ParameterSets::kPpsIds) return -1;
    return static_cast<int>(pps_id);
}

AvcConfiguration read_avc_configuration(ByteSpan record, ParameterSets* sets) noexcept {
    // configurationVersion 1, profile, compatibility, level, lengthSizeMinusOne,
    // numOfSequenceParameterSets, the SPSs, numOfPictureParameterSets, the
    // PPSs; each unit after its 16-bit length.
    constexpr std::size_t kHeaderBytes = 6;
    AvcConfiguration configuration;
    if (record.size < kHeaderBytes || record.data[0] != 1) return configuration;
    configuration.valid = true;
    // lengthSizeMinusOne is the low two bits: a byte of 0xFF gives 4 size bytes, 0xFD gives 2.
    configuration.length_bytes = (record.data[4] & 3) + 1;
    std::size_t at = kHeaderBytes;
    // numOfSequenceParameterSets is the low five bits; the three above are reserved.
    unsigned units = record.data[5] & 0x1F;
    for (int list = 0; list < 2; ++list) {
        if (list == 1) {
            // A record that ends after its SPS list is still valid, with no PPS added.
            if (at >= record.size) return configuration;
            units = record.data[at++];
        }
        for (unsigned unit = 0; unit < units; ++unit) {
            // `at` never passes `record.size`, as each step adds only lengths checked against what
            // remains, so this subtraction cannot wrap.
            if (record.size - at < 2) return configuration;
            const std::size_t length = be16(record.data + at);
            at += 2;
            if (length > record.size - at) return configuration;
            const ByteSpan nal{record.data + at, length};
            at += length;
            // Whatever the list, the unit's own type says what it is.
            if (h264_nal_type(nal) == kSpsNalType) sets->add_sps(read_h264_sps(nal));
            else if (h264_nal_type(nal) == kPpsNalType) sets->add_pps(read_h264_pps(nal));
        }
    }
    return configuration;
}

}  // namespace ffmpeg_import
