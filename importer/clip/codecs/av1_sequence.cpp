/*
 * Walks an AV1 sequence header field by field, skipping all but the bits that decide where
 * color_config lies, then reads the colour. read_av1_configuration finds the first sequence header
 * OBU among an av1C record's configOBUs with read_obu_header and hands its payload to
 * read_av1_sequence_header, which calls read_color_config last. Any read past the bytes leaves the
 * BitReader failed and the result an empty StreamColour.
 */
#include "importer/clip/codecs/av1_sequence.h"

#include "importer/clip/codecs/av1_obus.h"

namespace ffmpeg_import {
namespace {

constexpr std::uint32_t kMaxProfile = 2;
constexpr std::uint8_t kBt709 = 1;
constexpr std::uint8_t kSrgb = 13;
constexpr std::uint8_t kIdentity = 0;

// color_config() (5.5.2).
StreamColour read_color_config(BitReader& bits, std::uint32_t profile) {
    // In profile 2 a set high_bitdepth is followed by twelve_bit; profile 1 is 4:4:4 and has no
    // mono_chrome flag.
    const bool high_bitdepth = bits.flag();
    if (profile == 2 && high_bitdepth) bits.skip(1);  // twelve_bit
    const bool mono_chrome = profile == 1 ? false : bits.flag();
    StreamColour colour;
    if (bits.flag()) {                                // color_description_present_flag
        colour.described = true;
        colour.primaries = static_cast<std::uint8_t>(bits.bits(8));
        colour.transfer = static_cast<std::uint8_t>(bits.bits(8));
        colour.matrix = static_cast<std::uint8_t>(bits.bits(8));
    }
    // The range is always known once the header is read, whether given or implied.
    colour.ranged = true;
    if (!mono_chrome && colour.described && colour.primaries == kBt709 && colour.transfer == kSrgb &&
        colour.matrix == kIdentity) {
        colour.full_range = true;                     // sRGB: no color_range field
    } else {
        colour.full_range = bits.flag();              // color_range
    }
    return bits.failed() ? StreamColour{} : colour;
}

}  // namespace

StreamColour read_av1_sequence_header(ByteSpan payload) noexcept {
    BitReader bits(payload, BitReader::Escapes::none);
    // Profiles above 2 are not defined, so their headers say nothing.
    const std::uint32_t profile = bits.bits(3);       // seq_profile
    if (profile > kMaxProfile) return {};
    bits.skip(1);                                     // still_picture
    const bool reduced = bits.flag();                 // reduced_still_picture_header
    bool frame_ids = false;
    if (reduced) {
        bits.skip(5);                                 // seq_level_idx[0]
    } else {
        bool decoder_model = false;
        std::uint32_t buffer_delay_bits = 0;
        if (bits.flag()) {                            // timing_info_present_flag
            bits.skip(64);                            // num_units_in_display_tick, time_scale
            if (bits.flag()) bits.uvlc();             // equal_picture_interval, num_ticks_per_picture_minus_1
            decoder_model = bits.flag();              // decoder_model_info_present_flag
            if (decoder_model) {
                // Each operating point's parameters then hold two delays of this many bits and a
                // low_delay_mode_flag: 2n + 1 bits.
                buffer_delay_bits = bits.bits(5) + 1;  // buffer_delay_length_minus_1
                bits.skip(32 + 5 + 5);                // num_units_in_decoding_tick, two lengths
            }
        }
        const bool initial_display_delay = bits.flag();
        const std::uint32_t operating_points = bits.bits(5) + 1;
        for (std::uint32_t i = 0; i < operating_points && !bits.failed(); ++i) {
            bits.skip(12);                            // operating_point_idc
            // seq_tier is present only for levels above 7.
            if (bits.bits(5) > 7) bits.skip(1);       // seq_level_idx, seq_tier
            if (decoder_model && bits.flag()) bits.skip(2 * buffer_delay_bits + 1);  // operating_parameters_info
            if (initial_display_delay && bits.flag()) bits.skip(4);
        }
    }
    // frame_width_bits_minus_1: a value of 10 means the max width field is 11 bits.
    const std::uint32_t width_bits = bits.bits(4) + 1;
    const std::uint32_t height_bits = bits.bits(4) + 1;
    bits.skip(width_bits + height_bits);              // max_frame_width_minus_1, max_frame_height_minus_1
    if (!reduced) frame_ids = bits.flag();            // frame_id_numbers_present_flag
    // delta_frame_id_length_minus_2 and additional_frame_id_length_minus_1.
    if (frame_ids) bits.skip(4 + 3);
    bits.skip(3);                                     // use_128x128_superblock, enable_filter_intra, enable_intra_edge
    if (!reduced) {
        bits.skip(4);                                 // interintra, masked compound, warped motion, dual filter
        const bool order_hint = bits.flag();          // enable_order_hint
        if (order_hint) bits.skip(2);                 // enable_jnt_comp, enable_ref_frame_mvs
        const bool choose_screen_content_tools = bits.flag();
        // Choosing screen content tools means SELECT (2), which makes the integer MV choice be
        // read.
        const std::uint32_t force_screen_content_tools = choose_screen_content_tools ? 2 : bits.bits(1);
        // A set seq_choose_integer_mv means no seq_force_integer_mv bit follows.
        if (force_screen_content_tools > 0 && !bits.flag()) bits.skip(1);  // seq_choose_integer_mv, seq_force_integer_mv
        if (order_hint) bits.skip(3);                 // order_hint_bits_minus_1
    }
    bits.skip(3);                                     // enable_superres, enable_cdef, enable_restoration
    if (bits.failed()) return {};
    return read_color_config(bits, profile);
}

StreamColour read_av1_configuration(ByteSpan record) noexcept {
    // marker 1 and version 1, then three bytes of profile, level and
    // format, then configOBUs: OBUs, each with its size field.
    constexpr std::size_t kHeaderBytes = 4;
    // 0x81 is the marker bit and version 1 together.
    if (record.size < kHeaderBytes || record.data[0] != 0x81) return {};
    std::size_t at = kHeaderBytes;
    // At most 16 OBUs are looked at; the first sequence header is the answer, even when it reads
    // as nothing.
    for (int obus = 0; obus < 16 && at < record.size; ++obus) {
        ObuHeader obu;
        const ByteSpan rest{record.data + at, record.size - at};
        // configOBUs carry their sizes.
        if (!read_obu_header(rest, &obu) || !obu.sized || obu.payload_bytes > rest.size - obu.header_bytes) return {};
        const ByteSpan payload{rest.data + obu.header_bytes, static_cast<std::size_t>(obu.payload_bytes)};
        if (obu.type == kAv1SequenceHeaderObu) return read_av1_sequence_header(payload);
        at += obu.header_bytes + payload.size;
    }
    return {};
}

}  // namespace ffmpeg_import
