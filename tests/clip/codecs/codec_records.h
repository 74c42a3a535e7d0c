// Codec records written field by field for the header readers' tests:
// H.264 and HEVC sequence parameter sets up to their VUI, HEVC SEI NAL
// units, AV1 sequence headers and their av1C record. Each writer follows
// the syntax as the standards give it to an encoder; its options choose
// which of the syntax's branches the record takes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/clip/codecs/bit_writer.h"

namespace test_support {

struct H264Sps {
    int profile = 100;
    int chroma_format = 1;
    std::vector<int> scaling_lists;  // indices whose list is present (with deltas)
    int poc_type = 0;
    int poc_cycle = 0;  // for type 1
    bool frame_mbs_only = true;
    bool cropping = false;
    bool vui = true;
    int aspect_idc = -1;  // -1: none; 255: extended
    bool overscan = false;
    bool signal_type = true;
    int video_format = 5;
    bool full_range = false;
    bool colour_description = true;
    int primaries = 9, transfer = 18, matrix = 9;
    int nal_header = 0x67;
    int id = 0;
};

inline Bytes h264_sps(const H264Sps& s) {
    BitWriter w;
    w.u(static_cast<std::uint64_t>(s.profile), 8).u(0, 8).u(31, 8).ue(static_cast<std::uint32_t>(s.id));
    const bool chroma_fields = s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244;
    if (chroma_fields) {
        w.ue(static_cast<std::uint32_t>(s.chroma_format));
        if (s.chroma_format == 3) w.flag(false);
        w.ue(2).ue(2).flag(false);
        w.flag(!s.scaling_lists.empty());
        if (!s.scaling_lists.empty()) {
            const int lists = s.chroma_format != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                bool present = false;
                for (int l : s.scaling_lists) present = present || l == i;
                w.flag(present);
                if (!present) continue;
                const int size = i < 6 ? 16 : 64;
                // Deltas that walk the scale down and up; for the odd
                // lists, after three of them, one that brings the scale to
                // 0, which ends the list's deltas (the rest repeat).
                int last = 8;
                for (int j = 0; j < size; ++j) {
                    const bool ends = i % 2 == 1 && j == 3;
                    const int delta = ends ? -last : (j % 3) - 1;
                    w.se(delta);
                    if (ends) break;
                    last += delta;
                }
            }
        }
    }
    w.ue(4);                    // log2_max_frame_num_minus4
    w.ue(static_cast<std::uint32_t>(s.poc_type));
    if (s.poc_type == 0) w.ue(2);
    if (s.poc_type == 1) {
        w.flag(false).se(-3).se(2).ue(static_cast<std::uint32_t>(s.poc_cycle));
        for (int i = 0; i < s.poc_cycle; ++i) w.se(i - 2);
    }
    w.ue(4).flag(false).ue(3).ue(2);  // ref frames, gaps, width and height in macroblocks
    w.flag(s.frame_mbs_only);
    if (!s.frame_mbs_only) w.flag(true);
    w.flag(true);                     // direct_8x8_inference_flag
    w.flag(s.cropping);
    if (s.cropping) w.ue(0).ue(2).ue(0).ue(1);
    w.flag(s.vui);
    if (s.vui) {
        w.flag(s.aspect_idc >= 0);
        if (s.aspect_idc >= 0) {
            w.u(static_cast<std::uint64_t>(s.aspect_idc), 8);
            if (s.aspect_idc == 255) w.u(0, 16).u(0, 16);  // zeros: escapes
        }
        w.flag(s.overscan);
        if (s.overscan) w.flag(true);
        w.flag(s.signal_type);
        if (s.signal_type) {
            w.u(static_cast<std::uint64_t>(s.video_format), 3).flag(s.full_range).flag(s.colour_description);
            if (s.colour_description)
                w.u(static_cast<std::uint64_t>(s.primaries), 8).u(static_cast<std::uint64_t>(s.transfer), 8).u(
                    static_cast<std::uint64_t>(s.matrix), 8);
        }
        w.flag(false).flag(false).flag(false).flag(false).flag(false);  // chroma loc, timing, HRD, ..., restriction
    }
    return joined({{static_cast<unsigned char>(s.nal_header)}, escaped(w.with_trailing_bits())});
}

struct HevcSps {
    int sub_layers_minus1 = 0;
    int chroma_format = 1;
    bool conformance_window = false;
    bool every_sub_layer = true;
    bool scaling_lists = false;
    bool pcm = false;
    int short_term_sets = 0;  // the second on predict from the one before
    int long_term = -1;       // -1: none
    bool vui = true;
    int aspect_idc = -1;
    bool signal_type = true;
    bool full_range = false;
    bool colour_description = true;
    int primaries = 9, transfer = 16, matrix = 9;
    int layer = 0;
    int type = 33;
    int id = 0;
};

inline Bytes hevc_sps(const HevcSps& s) {
    BitWriter w;
    w.u(0, 4).u(static_cast<std::uint64_t>(s.sub_layers_minus1), 3).flag(true);
    // profile_tier_level: Main 10, level 4, and each sub-layer's profile
    // (present for the even ones) and level (for all).
    w.u(0, 2).u(0, 1).u(2, 5).u(0x20000000, 32).u(0x9, 4).u(0, 44).u(120, 8);
    for (int i = 0; i < s.sub_layers_minus1; ++i) w.flag(i % 2 == 0).flag(true);
    if (s.sub_layers_minus1 > 0)
        for (int i = s.sub_layers_minus1; i < 8; ++i) w.u(0, 2);
    for (int i = 0; i < s.sub_layers_minus1; ++i) {
        if (i % 2 == 0) w.u(0, 2).u(0, 1).u(2, 5).u(0x20000000, 32).u(0x9, 4).u(0, 44);
        w.u(90, 8);
    }
    w.ue(static_cast<std::uint32_t>(s.id)).ue(static_cast<std::uint32_t>(s.chroma_format));
    if (s.chroma_format == 3) w.flag(false);
    w.ue(64).ue(48).flag(s.conformance_window);
    if (s.conformance_window) w.ue(0).ue(1).ue(0).ue(2);
    w.ue(2).ue(2).ue(4);  // bit depths, log2_max_pic_order_cnt_lsb_minus4: 8 bits
    w.flag(s.every_sub_layer);
    for (int i = s.every_sub_layer ? 0 : s.sub_layers_minus1; i <= s.sub_layers_minus1; ++i) w.ue(4).ue(2).ue(0);
    w.ue(0).ue(3).ue(0).ue(3).ue(1).ue(1);
    w.flag(s.scaling_lists);
    if (s.scaling_lists) {
        w.flag(true);  // sps_scaling_list_data_present_flag
        for (int size_id = 0; size_id < 4; ++size_id) {
            for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
                const bool explicit_list = (size_id + matrix_id) % 2 == 0;
                w.flag(explicit_list);
                if (!explicit_list) {
                    w.ue(matrix_id > 0 ? 1 : 0);
                    continue;
                }
                if (size_id > 1) w.se(8);
                for (int i = 0; i < (size_id == 0 ? 16 : 64); ++i) w.se(i % 5 - 2);
            }
        }
    }
    w.flag(true).flag(true).flag(s.pcm);  // amp, sample adaptive offset, pcm
    if (s.pcm) w.u(7, 4).u(7, 4).ue(0).ue(1).flag(true);
    w.ue(static_cast<std::uint32_t>(s.short_term_sets));
    int previous = 0;
    for (int i = 0; i < s.short_term_sets; ++i) {
        if (i != 0) w.flag(i % 2 == 1);
        if (i != 0 && i % 2 == 1) {
            // Predicted from the set before: each of its entries and one
            // more, used, used through the delta, or dropped.
            w.flag(false).ue(0);
            int count = 0;
            for (int j = 0; j <= previous; ++j) {
                const bool used = j % 3 == 0;
                w.flag(used);
                if (!used) w.flag(j % 3 == 1);
                count += used || j % 3 == 1;
            }
            previous = count;
            continue;
        }
        const int negative = 2 + i % 3;
        const int positive = i % 2;
        w.ue(static_cast<std::uint32_t>(negative)).ue(static_cast<std::uint32_t>(positive));
        for (int j = 0; j < negative + positive; ++j) w.ue(static_cast<std::uint32_t>(j)).flag(j % 2 == 0);
        previous = negative + positive;
    }
    w.flag(s.long_term >= 0);
    if (s.long_term >= 0) {
        w.ue(static_cast<std::uint32_t>(s.long_term));
        for (int i = 0; i < s.long_term; ++i) w.u(static_cast<std::uint64_t>(i), 8).flag(true);
    }
    w.flag(true).flag(true).flag(s.vui);  // temporal mvp, strong intra smoothing, vui
    if (s.vui) {
        w.flag(s.aspect_idc >= 0);
        if (s.aspect_idc >= 0) {
            w.u(static_cast<std::uint64_t>(s.aspect_idc), 8);
            if (s.aspect_idc == 255) w.u(0, 16).u(0, 16);
        }
        w.flag(false).flag(s.signal_type);
        if (s.signal_type) {
            w.u(5, 3).flag(s.full_range).flag(s.colour_description);
            if (s.colour_description)
                w.u(static_cast<std::uint64_t>(s.primaries), 8).u(static_cast<std::uint64_t>(s.transfer), 8).u(
                    static_cast<std::uint64_t>(s.matrix), 8);
        }
        w.flag(false).flag(false).flag(false).flag(false);
    }
    const unsigned char header[2] = {static_cast<unsigned char>(s.type << 1 | (s.layer >> 5)),
                                     static_cast<unsigned char>((s.layer & 31) << 3 | 1)};
    return joined({{header[0], header[1]}, escaped(w.with_trailing_bits())});
}

// The sei_message()s of an SEI NAL unit, each its type, size and
// payload, and the trailing bits.
inline Bytes sei_rbsp(std::initializer_list<std::pair<int, Bytes>> messages) {
    Bytes rbsp;
    for (const auto& [type, payload] : messages) {
        for (int left = type; ; left -= 255) {
            rbsp.push_back(static_cast<unsigned char>(left >= 255 ? 255 : left));
            if (left < 255) break;
        }
        for (int left = static_cast<int>(payload.size()); ; left -= 255) {
            rbsp.push_back(static_cast<unsigned char>(left >= 255 ? 255 : left));
            if (left < 255) break;
        }
        rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    }
    rbsp.push_back(0x80);
    return rbsp;
}
// HEVC's prefix SEI NAL unit (type 39; 40 a suffix), and H.264's (6).
inline Bytes sei_nal(std::initializer_list<std::pair<int, Bytes>> messages, int type = 39) {
    return joined({{static_cast<unsigned char>(type << 1), 1}, escaped(sei_rbsp(messages))});
}
inline Bytes h264_sei_nal(std::initializer_list<std::pair<int, Bytes>> messages) {
    return joined({{0x06}, escaped(sei_rbsp(messages))});
}

// Picture parameter sets as far as the ids, then bits the readers pass
// over; slices as far as their PPS id.
inline Bytes hevc_pps(int id, int sps_id) {
    BitWriter w;
    w.ue(static_cast<std::uint32_t>(id)).ue(static_cast<std::uint32_t>(sps_id)).u(0x2A5, 10);
    return joined({{34 << 1, 1}, escaped(w.with_trailing_bits())});
}
inline Bytes h264_pps(int id, int sps_id) {
    BitWriter w;
    w.ue(static_cast<std::uint32_t>(id)).ue(static_cast<std::uint32_t>(sps_id)).u(0x2A5, 10);
    return joined({{0x68}, escaped(w.with_trailing_bits())});
}
// An HEVC slice segment of NAL type `type` (19: IDR, with its
// no_output_of_prior_pics_flag; 1: a trailing picture, without).
inline Bytes hevc_slice(int pps_id, int type = 19) {
    BitWriter w;
    w.flag(true);
    if (type >= 16 && type <= 23) w.flag(false);
    w.ue(static_cast<std::uint32_t>(pps_id)).u(0x3C, 8).u(0xA5A5, 16);
    return joined({{static_cast<unsigned char>(type << 1), 1}, escaped(w.with_trailing_bits())});
}
// An H.264 slice: IDR (NAL 0x65) or not (0x41), an I slice from the first
// macroblock.
inline Bytes h264_slice(int pps_id, int header = 0x65) {
    BitWriter w;
    w.ue(0).ue(7).ue(static_cast<std::uint32_t>(pps_id)).u(0xA5A5, 16);
    return joined({{static_cast<unsigned char>(header)}, escaped(w.with_trailing_bits())});
}
inline Bytes alternative_transfer(int transfer) { return {static_cast<unsigned char>(transfer)}; }

inline Bytes be(std::uint64_t value, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}
// mastering_display_colour_volume: primaries, white point, luminances.
inline Bytes mastering(std::uint32_t peak_in_ten_thousandths) {
    return joined({be(13250, 2), be(34500, 2), be(7500, 2), be(3000, 2), be(34000, 2), be(16000, 2), be(15635, 2),
                   be(16450, 2), be(peak_in_ten_thousandths, 4), be(50, 4)});
}
inline Bytes light_level(std::uint16_t max_cll) { return joined({be(max_cll, 2), be(400, 2)}); }

struct Av1Header {
    int profile = 0;
    bool reduced = false;
    bool timing = false;
    bool decoder_model = false;
    bool display_delay = false;
    int operating_points = 1;
    bool frame_ids = false;
    bool order_hint = true;
    int screen_content = 2;  // 0, 1, or 2 (chosen per frame)
    bool high_bitdepth = true;
    bool twelve_bit = false;
    bool mono = false;
    bool description = true;
    int primaries = 9, transfer = 16, matrix = 9;
    bool full_range = false;
};

inline Bytes av1_sequence_header(const Av1Header& h) {
    BitWriter w;
    w.u(static_cast<std::uint64_t>(h.profile), 3).flag(false).flag(h.reduced);
    if (h.reduced) {
        w.u(8, 5);
    } else {
        w.flag(h.timing);
        if (h.timing) {
            w.u(1001, 32).u(60000, 32).flag(true).uvlc(0);
            w.flag(h.decoder_model);
            if (h.decoder_model) w.u(9, 5).u(1001, 32).u(15, 5).u(21, 5);
        }
        w.flag(h.display_delay).u(static_cast<std::uint64_t>(h.operating_points - 1), 5);
        for (int i = 0; i < h.operating_points; ++i) {
            w.u(static_cast<std::uint64_t>(i == 0 ? 0 : 0x101), 12).u(i % 2 == 0 ? 8 : 4, 5);
            if (i % 2 == 0) w.flag(true);  // seq_tier for a level above 7
            if (h.decoder_model) {
                w.flag(i == 0);
                if (i == 0) w.u(5, 10).u(7, 10).flag(false);
            }
            if (h.display_delay) {
                w.flag(true);
                w.u(3, 4);
            }
        }
    }
    w.u(15, 4).u(15, 4).u(3839, 16).u(2159, 16);  // frame size bits and maxima
    if (!h.reduced) {
        w.flag(h.frame_ids);
        if (h.frame_ids) w.u(5, 4).u(2, 3);
    }
    w.flag(true).flag(true).flag(true);
    if (!h.reduced) {
        w.flag(true).flag(true).flag(false).flag(true).flag(h.order_hint);
        if (h.order_hint) w.flag(true).flag(true);
        w.flag(h.screen_content == 2);
        if (h.screen_content != 2) w.flag(h.screen_content == 1);
        if (h.screen_content > 0) w.flag(false).flag(true);  // seq_choose_integer_mv 0, seq_force_integer_mv
        if (h.order_hint) w.u(6, 3);
    }
    w.flag(false).flag(true).flag(true);  // superres, cdef, restoration
    w.flag(h.high_bitdepth);
    if (h.profile == 2 && h.high_bitdepth) w.flag(h.twelve_bit);
    if (h.profile != 1) w.flag(h.mono);
    w.flag(h.description);
    if (h.description)
        w.u(static_cast<std::uint64_t>(h.primaries), 8).u(static_cast<std::uint64_t>(h.transfer), 8).u(
            static_cast<std::uint64_t>(h.matrix), 8);
    const bool srgb = !h.mono && h.description && h.primaries == 1 && h.transfer == 13 && h.matrix == 0;
    if (!srgb) w.flag(h.full_range);
    w.u(0, 2).flag(false);  // chroma_sample_position, separate_uv_delta_q
    return w.with_trailing_bits();
}

// av1C: its 4 bytes, then the OBUs with their sizes (leb128).
inline Bytes av1_record(const Bytes& payload, int obu_type = 1, bool extension = false) {
    Bytes record = {0x81, 0x08, 0x0C, 0x00};
    record.push_back(static_cast<unsigned char>(obu_type << 3 | (extension ? 4 : 0) | 2));
    if (extension) record.push_back(0);
    std::size_t size = payload.size();
    do {
        record.push_back(static_cast<unsigned char>((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
        size >>= 7;
    } while (size != 0);
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

// hvcC: version 1, 20 bytes of profile and stream facts, NAL units of 4
// bytes' size, then an array for each unit: its type and the unit.
inline Bytes hvcc_record(std::initializer_list<std::pair<int, Bytes>> units) {
    Bytes out = {1};
    out.insert(out.end(), 20, 0);
    out.push_back(0x0F);
    out.push_back(static_cast<unsigned char>(units.size()));
    for (const auto& [type, nal] : units) {
        out.push_back(static_cast<unsigned char>(0x80 | type));
        out.push_back(0);
        out.push_back(1);
        const Bytes size = be(nal.size(), 2);
        out.insert(out.end(), size.begin(), size.end());
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// avcC: version 1, High profile, NAL units of 4 bytes' size, one SPS, no
// PPS.
inline Bytes avcc_record(const Bytes& sps) {
    return joined({{1, 0x64, 0, 0x1F, 0xFF, 0xE1}, be(sps.size(), 2), sps, {0}});
}
// avcC of these SPSs and PPSs.
inline Bytes avcc_of(std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps) {
    Bytes out = {1, 0x64, 0, 0x1F, 0xFF, static_cast<unsigned char>(0xE0 | sps.size())};
    for (const Bytes& unit : sps) out = joined({out, be(unit.size(), 2), unit});
    out.push_back(static_cast<unsigned char>(pps.size()));
    for (const Bytes& unit : pps) out = joined({out, be(unit.size(), 2), unit});
    return out;
}

// A sample or a block's frame: each NAL unit after its 4-byte size.
inline Bytes access_unit(std::initializer_list<Bytes> units) {
    Bytes out;
    for (const Bytes& unit : units) out = joined({out, be(unit.size(), 4), unit});
    return out;
}

// An OBU with its size field (or without: `sized` false), of AV1's
// low-overhead format.
inline Bytes obu(int type, const Bytes& payload, bool sized = true) {
    Bytes out = {static_cast<unsigned char>(type << 3 | (sized ? 2 : 0))};
    std::size_t size = payload.size();
    if (sized) {
        do {
            out.push_back(static_cast<unsigned char>((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
            size >>= 7;
        } while (size != 0);
    }
    return joined({out, payload});
}
// metadata_obu() payloads: HDR_CLL (1) and HDR_MDCV (2), then the
// trailing bits; `peak` in 1/256 cd/m2.
inline Bytes av1_light_level(std::uint16_t max_cll) { return joined({{1}, be(max_cll, 2), be(400, 2), {0x80}}); }
inline Bytes av1_mastering(std::uint32_t peak) {
    return joined({{2}, be(34000, 2), be(16000, 2), be(13250, 2), be(34500, 2), be(7500, 2), be(3000, 2),
                   be(15635, 2), be(16450, 2), be(peak, 4), be(82, 4), {0x80}});
}

// A VP9 frame's uncompressed header as far as its color_config, then a
// few bytes of the rest.
struct Vp9Frame {
    int profile = 2;
    bool key_frame = true;
    bool show_frame = true;
    bool intra_only = false;  // for a hidden frame that is not a key frame
    int colour_space = 5;     // CS_BT_2020
    bool full_range = false;
    bool subsampling_x = true, subsampling_y = true;
};
inline Bytes vp9_frame(const Vp9Frame& f) {
    BitWriter w;
    w.u(2, 2).u(static_cast<std::uint64_t>(f.profile & 1), 1).u(static_cast<std::uint64_t>(f.profile >> 1), 1);
    if (f.profile == 3) w.flag(false);
    w.flag(false).flag(!f.key_frame).flag(f.show_frame).flag(false);  // show_existing_frame, type, show, error_res
    if (!f.key_frame) {
        if (!f.show_frame) w.flag(f.intra_only);
        w.u(0, 2);  // reset_frame_context
        if (!f.intra_only) return joined({w.bytes(), Bytes(6, 0x11)});
    }
    w.u(0x498342, 24);
    if (f.key_frame || f.profile > 0) {
        if (f.profile >= 2) w.flag(false);  // 10-bit
        w.u(static_cast<std::uint64_t>(f.colour_space), 3);
        if (f.colour_space != 7) w.flag(f.full_range);
        if (f.profile == 1 || f.profile == 3) {
            if (f.colour_space != 7) w.flag(f.subsampling_x).flag(f.subsampling_y);
            w.flag(false);
        }
    }
    return joined({w.bytes(), Bytes(6, 0x11)});
}

}  // namespace test_support
