#include "tests/real_ffmpeg/stream_surgery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "importer/clip/codecs/bit_reader.h"
#include "tests/clip/codecs/bit_writer.h"

namespace real_ffmpeg {
namespace {

using test_support::BitWriter;
using test_support::Bytes;

// The RBSP of a NAL unit's payload (after `header` bytes): the escapes
// removed, as bits up to its stop bit.
std::vector<int> payload_bits(const std::string& nal, std::size_t header) {
    const auto* data = reinterpret_cast<const unsigned char*>(nal.data());
    ffmpeg_import::BitReader reader({data + header, nal.size() - header}, ffmpeg_import::BitReader::Escapes::removed);
    std::vector<int> bits;
    for (;;) {
        const std::uint32_t bit = reader.bits(1);
        if (reader.failed()) break;
        bits.push_back(static_cast<int>(bit));
    }
    while (!bits.empty() && bits.back() == 0) bits.pop_back();
    if (!bits.empty()) bits.pop_back();  // rbsp_stop_one_bit
    return bits;
}

// ue(v) at `at` of `bits`: its value, `at` moved past it.
std::uint32_t read_ue(const std::vector<int>& bits, std::size_t* at) {
    int zeros = 0;
    while (bits.at(*at) == 0) ++zeros, ++*at;
    ++*at;
    std::uint32_t value = 1;
    for (int i = 0; i < zeros; ++i) value = value << 1 | static_cast<std::uint32_t>(bits.at((*at)++));
    return value - 1;
}

// The unit with the ue(v) fields at `fields` (counted in order after the
// first `skip` bits) replaced by `values` (-1 keeps one).
std::string rewritten(const std::string& nal, std::size_t skip, const std::vector<int>& values) {
    const std::vector<int> bits = payload_bits(nal, 2);
    BitWriter out;
    for (std::size_t i = 0; i < skip; ++i) out.u(static_cast<std::uint64_t>(bits.at(i)), 1);
    std::size_t at = skip;
    for (int value : values) {
        const std::uint32_t old = read_ue(bits, &at);
        out.ue(value < 0 ? old : static_cast<std::uint32_t>(value));
    }
    for (; at < bits.size(); ++at) out.u(static_cast<std::uint64_t>(bits[at]), 1);
    const Bytes payload = test_support::escaped(out.with_trailing_bits());
    return nal.substr(0, 2) + std::string(payload.begin(), payload.end());
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

}  // namespace

std::vector<std::string> nal_units(const std::string& stream) {
    std::vector<std::string> units;
    const std::string start("\0\0\1", 3);
    std::size_t at = stream.find(start);
    while (at != std::string::npos) {
        const std::size_t from = at + 3;
        std::size_t next = stream.find(start, from);
        std::size_t end = next == std::string::npos ? stream.size() : next;
        while (end > from && stream[end - 1] == '\0') --end;  // a 4-byte start code's zero
        units.push_back(stream.substr(from, end - from));
        at = next;
    }
    return units;
}

std::string annex_b(const std::vector<std::string>& units) {
    std::string out;
    for (const std::string& unit : units) out += std::string("\0\0\0\1", 4) + unit;
    return out;
}

std::string hevc_sps_with_id(const std::string& sps, int id) {
    // sps_video_parameter_set_id (4), sps_max_sub_layers_minus1 (3),
    // sps_temporal_id_nesting_flag (1), profile_tier_level (96 bits without
    // sub-layers), then sps_seq_parameter_set_id.
    EXPECT_EQ((static_cast<unsigned char>(sps.at(2)) >> 1) & 7, 0) << "an SPS of sub-layers";
    return rewritten(sps, 4 + 3 + 1 + 96, {id});
}

std::string hevc_pps_naming(const std::string& pps, int sps_id) { return rewritten(pps, 0, {-1, sps_id}); }

std::string hevc_sps_without_signal_type(const std::string& sps) {
    // video_signal_type_present_flag 1, video_format 5, full range 0,
    // colour_description_present_flag 1, then 9, 16 and 9: 30 bits no other
    // field of x265's SPS begins with (checked: they are found once). They
    // become video_signal_type_present_flag 0.
    const std::vector<int> bits = payload_bits(sps, 2);
    std::vector<int> pattern = {1, 1, 0, 1, 0, 1};
    for (int value : {9, 16, 9})
        for (int i = 7; i >= 0; --i) pattern.push_back((value >> i) & 1);
    std::size_t at = 0;
    std::size_t found = bits.size();
    for (; at + pattern.size() <= bits.size(); ++at) {
        if (std::equal(pattern.begin(), pattern.end(), bits.begin() + static_cast<std::ptrdiff_t>(at))) {
            EXPECT_EQ(found, bits.size()) << "the VUI's start found twice";
            found = at;
        }
    }
    EXPECT_NE(found, bits.size()) << "no VUI of a PQ signal type";
    if (found == bits.size()) return sps;
    BitWriter out;
    for (std::size_t i = 0; i < found; ++i) out.u(static_cast<std::uint64_t>(bits[i]), 1);
    out.u(0, 1);
    for (std::size_t i = found + pattern.size(); i < bits.size(); ++i) out.u(static_cast<std::uint64_t>(bits[i]), 1);
    const Bytes payload = test_support::escaped(out.with_trailing_bits());
    return sps.substr(0, 2) + std::string(payload.begin(), payload.end());
}

std::string without_hvcc_arrays(const std::string& mp4) {
    const std::size_t type = mp4.find("hvcC");
    EXPECT_NE(type, std::string::npos);
    const std::size_t box = type - 4;
    const std::uint32_t size = be32(mp4, box);
    constexpr std::size_t kKept = 8 + 23;  // the box header and the record's, no arrays
    std::string record = mp4.substr(type + 4, 23);
    record[22] = 0;
    return mp4.substr(0, box) + be(kKept, 4) + "hvcC" + record + be(size - kKept, 4) + "free" +
           std::string(size - kKept - 8, '\0') + mp4.substr(box + size);
}

std::string with_codec_private_cut(const std::string& matroska, std::size_t keep) {
    // The CodecPrivate's ID and size (a variable-length integer), then an
    // hvcC's version 1 or an av1C's marker: two random bytes elsewhere (a
    // SegmentUID) are not taken for it.
    for (std::size_t id = matroska.find("\x63\xA2"); id != std::string::npos; id = matroska.find("\x63\xA2", id + 1)) {
        if (id + 3 >= matroska.size()) break;
        const auto first = static_cast<unsigned char>(matroska[id + 2]);
        int length = 1;
        while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
        if (length > 8 || id + 2 + static_cast<std::size_t>(length) >= matroska.size()) continue;
        std::uint64_t size = first & (0xFF >> length);
        for (int i = 1; i < length; ++i) size = size << 8 | static_cast<unsigned char>(matroska[id + 2 + i]);
        const std::size_t data = id + 2 + static_cast<std::size_t>(length);
        const auto marker = static_cast<unsigned char>(matroska[data]);
        if (size > matroska.size() - data || (marker != 0x01 && marker != 0x81)) continue;
        if (size == keep) return matroska;  // cut already (FFmpeg 4.1 writes an av1C so)
        if (size < keep + 16) continue;
        const std::size_t end = data + static_cast<std::size_t>(size);
        std::string kept = matroska.substr(data, keep);
        if (keep == 23) kept[22] = 0;  // an hvcC: no arrays
        const std::string cut = std::string("\x63\xA2", 2) + static_cast<char>(0x80 | keep) + kept;
        // A Void of an 8-byte size fills the rest.
        const std::size_t rest = end - id - cut.size();
        const std::string fill = std::string("\xEC\x01", 2) + be(rest - 9, 7) + std::string(rest - 9, '\0');
        return matroska.substr(0, id) + cut + fill + matroska.substr(end);
    }
    ADD_FAILURE() << "no CodecPrivate";
    return matroska;
}

}  // namespace real_ffmpeg
