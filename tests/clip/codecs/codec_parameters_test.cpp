// The codec readers: the bit reader, H.264 and HEVC sequence parameter
// sets as far as their VUI, their configuration records, AV1's sequence
// header and VP9's vpcC. Each parameter set is written here field by field, as
// the standards define the syntax for an encoder (bit_writer.h), so each
// case reads as what it holds; real records from x264, x265, libaom and
// libvpx check the same against what FFmpeg's ffprobe reported for them.
// Every record is also read cut at every length, and must then say what
// it says whole or nothing, never something else; every value out of its
// range, and every syntax the readers pass over, says nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "importer/clip/codecs/av1_sequence.h"
#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/codecs/codec_configuration.h"
#include "importer/clip/codecs/h264_parameters.h"
#include "importer/clip/codecs/hevc_parameters.h"
#include "importer/clip/codecs/vp9_config.h"
#include "tests/clip/codecs/bit_writer.h"
#include "tests/clip/codecs/codec_records.h"

namespace {

using ffmpeg_import::BitReader;
using ffmpeg_import::ByteSpan;
using ffmpeg_import::StreamColour;
using test_support::BitWriter;
using test_support::Bytes;
using test_support::escaped;
using test_support::joined;
using test_support::Av1Header;
using test_support::av1_record;
using test_support::av1_sequence_header;
using test_support::be;
using test_support::h264_sps;
using test_support::H264Sps;
using test_support::hevc_sps;
using test_support::HevcSps;
using test_support::light_level;
using test_support::sei_nal;

// Wraps a test buffer as the span the readers take, without copying. The Bytes must outlive every
// reader built on it, and each call site here keeps them in a named local or a temporary for the
// whole call.
ByteSpan span(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

// Turns a colour into text so gtest can compare two colours and print them on failure. For
// example, colour(9, 18, 9, false) gives "9/18/9 limited", and kNothing gives "undescribed
// unranged". The matrix, primaries and transfer appear only when described is set, and full_range
// is printed only when ranged is set.
std::string describe(const StreamColour& c) {
    std::string text = c.described ? std::to_string(c.primaries) + "/" + std::to_string(c.transfer) + "/" +
                                         std::to_string(c.matrix)
                                   : "undescribed";
    return text + (c.ranged ? c.full_range ? " full" : " limited" : " unranged");
}

// Builds the colour a reader gives when the stream names all three code points and its range. The
// ints are cast to uint8_t, so every value used here must lie in 0..255.
StreamColour colour(int primaries, int transfer, int matrix, bool full) {
    StreamColour c;
    c.described = true;
    c.primaries = static_cast<std::uint8_t>(primaries);
    c.transfer = static_cast<std::uint8_t>(transfer);
    c.matrix = static_cast<std::uint8_t>(matrix);
    c.ranged = true;
    c.full_range = full;
    return c;
}
// Builds the colour of a stream that gives a range but no description. The three code points keep
// their defaults, which describe() never prints.
StreamColour range_only(bool full) {
    StreamColour c;
    c.ranged = true;
    c.full_range = full;
    return c;
}
// A default StreamColour is "undescribed unranged". Every reader must give exactly this for input
// it passes over or cannot finish.
const StreamColour kNothing{};

// Parses a hex string two characters at a time, base 16. A trailing odd character is dropped by
// the i + 1 < size test, so "0a1" gives the single byte 0x0a.
Bytes hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Read whole, `read` gives `expected`; read cut at every shorter length,
// it gives that or nothing.
template <typename Read>
void expect_whole_and_cuts(const Bytes& input, const StreamColour& expected, Read read) {
    // The whole input must give exactly the expected colour.
    EXPECT_EQ(describe(read(input)), describe(expected)) << "whole";
    // Every strict prefix, from empty up to one byte short, is tried. A reader that runs out of
    // bytes mid-field must fail rather than guess.
    for (std::size_t length = 0; length < input.size(); ++length) {
        const Bytes cut(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string got = describe(read(cut));
        // A cut may still give the whole answer when the cut falls after every field that is read.
        // Any third answer, such as a colour built from partly read fields, fails here.
        EXPECT_TRUE(got == describe(expected) || got == describe(kNothing)) << "cut at " << length << ": " << got;
    }
}

// ---- The bit reader -------------------------------------------------------

TEST(BitReader, ReadsWhatTheWriterWrote) {
    BitWriter writer;
    // These fields exercise the writer's edge values. ue(0xFFFFFFFE) gives a code of 0xFFFFFFFF:
    // 31 zeros, then 32 bits, the longest code the reader must still accept. se(1000) goes out as
    // ue(1999) and se(-1000) as ue(2000), by the writer's 2v-1 / -2v mapping.
    writer.u(5, 3).ue(0).ue(1).ue(2).ue(254).ue(0xFFFFFFFEu).se(0).se(1).se(-1).se(1000).se(-1000).u(0xDEADBEEF, 32);
    writer.flag(true).uvlc(7);
    const Bytes bytes = writer.bytes();
    // The bytes come from the writer raw, not through escaped(), so the reader must not look for
    // emulation bytes.
    BitReader bits(span(bytes), BitReader::Escapes::none);
    EXPECT_EQ(bits.bits(3), 5u);
    EXPECT_EQ(bits.ue(), 0u);
    EXPECT_EQ(bits.ue(), 1u);
    EXPECT_EQ(bits.ue(), 2u);
    EXPECT_EQ(bits.ue(), 254u);
    EXPECT_EQ(bits.ue(), 0xFFFFFFFEu);
    EXPECT_EQ(bits.se(), 0);
    EXPECT_EQ(bits.se(), 1);
    EXPECT_EQ(bits.se(), -1);
    EXPECT_EQ(bits.se(), 1000);
    EXPECT_EQ(bits.se(), -1000);
    EXPECT_EQ(bits.bits(32), 0xDEADBEEFu);
    EXPECT_TRUE(bits.flag());
    EXPECT_EQ(bits.uvlc(), 7u);
    // Every field was read in the order it was written, and none ran past the end.
    EXPECT_FALSE(bits.failed());
}

// Past the end, and a code of 32 or more leading zeros (no field takes
// its value), fail the reader for good, and give 0.
TEST(BitReader, OverrunsAndOverlongCodesFail) {
    // Exactly 16 bits, so the 17th bit read is the first one past the end.
    const Bytes two = {0xAB, 0xCD};
    BitReader bits(span(two), BitReader::Escapes::none);
    EXPECT_EQ(bits.bits(16), 0xABCDu);
    EXPECT_FALSE(bits.failed());
    EXPECT_EQ(bits.bits(1), 0u);
    EXPECT_TRUE(bits.failed());
    // Once failed, the reader gives 0 even for a read that would have fit had it not failed.
    EXPECT_EQ(bits.bits(8), 0u) << "failed for good";

    // The ue() prefix here counts more than 32 leading zeros. The reader must stop and fail rather
    // than read on for a suffix.
    const Bytes zeros(5, 0x00);  // 40 zero bits: a code too long
    BitReader long_code(span(zeros), BitReader::Escapes::none);
    EXPECT_EQ(long_code.ue(), 0u);
    EXPECT_TRUE(long_code.failed());
    // With 15 zeros, the code needs 15 suffix bits after the marker, but the marker is the last
    // bit of the buffer.
    const Bytes cut_code = {0x00, 0x01};  // 15 zeros, the marker, no suffix
    BitReader cut(span(cut_code), BitReader::Escapes::none);
    cut.ue();
    EXPECT_TRUE(cut.failed());
}

// A payload with 0x0000 followed by a byte of 0x03 or less is stored with
// a 0x03 between them; the reader gives the payload back, wherever the
// zeros fall: at the start, across every byte position, back to back, and
// at the end.
TEST(BitReader, SkipsEveryEscapeWhereverItFalls) {
    // The pair of zeros starts at every byte from 0 to 11. Then at + 2 ≤ 13 always lands inside
    // the 14-byte payload, and the escape falls at every position, including the first byte.
    for (std::size_t at = 0; at < 12; ++at) {
        // 0x00 to 0x03 force an escape, while 0x04 and 0xFF must pass through without one. Both
        // sides of the threshold are therefore covered.
        for (unsigned char after : {0x00, 0x01, 0x02, 0x03, 0x04, 0xFF}) {
            Bytes payload(14, 0x5A);
            payload[at] = 0x00;
            payload[at + 1] = 0x00;
            payload[at + 2] = after;
            const Bytes stored = escaped(payload);
            // Only an escaping byte adds one 0x03. The 0x04 and 0xFF cases are left to the
            // byte-by-byte read below to show that nothing was inserted.
            if (after <= 3) {
                EXPECT_EQ(stored.size(), payload.size() + 1) << at;
            }
            // Escapes::removed makes the reader drop the 0x03 that follows two stored zeros, so it
            // must give back the 14 payload bytes and not the stored ones.
            BitReader bits(span(stored), BitReader::Escapes::removed);
            for (std::size_t i = 0; i < payload.size(); ++i)
                ASSERT_EQ(bits.bits(8), payload[i]) << "escape at " << at << ", byte " << i;
            EXPECT_FALSE(bits.failed());
            // The 0x03 bytes removed must not be counted as payload. One more byte read must
            // therefore run past the end.
            EXPECT_EQ(bits.bits(8), 0u);
            EXPECT_TRUE(bits.failed()) << "no more payload than was written";
        }
    }
    // Runs of zeros, each escaped in turn.
    const Bytes runs = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};
    // escaped() turns these 12 bytes into 17: 00 00 03 00 00 03 00 00 03 01 00 00 03 02 00 00 03.
    // That is one escape inside each run of zeros, one before the 01, one before the 02, and one
    // after the trailing pair.
    const Bytes stored = escaped(runs);
    BitReader bits(span(stored), BitReader::Escapes::removed);
    for (unsigned char byte : runs) EXPECT_EQ(bits.bits(8), byte);
    EXPECT_FALSE(bits.failed());
    // The same bytes without escapes keep every 0x03.
    BitReader raw(span(stored), BitReader::Escapes::none);
    // Read raw, the first three stored bytes come back as they are: the two zeros and their
    // escape.
    EXPECT_EQ(raw.bits(24), 0x000003u);
}

// skip(n) lands where n reads of a bit land, over escapes and from any
// bit, and fails past the end as they do.
TEST(BitReader, SkipLandsWhereReadsLand) {
    // escaped() stores this payload with three inserted bytes: before the 0x01, before the third
    // zero of the triple, and before the 0x03. No escape goes before the 0x02, because only one
    // zero precedes it once the escape is placed.
    const Bytes payload = {0x5A, 0x00, 0x00, 0x01, 0xC3, 0x00, 0x00, 0x00, 0x02, 0x7E, 0x11, 0x00, 0x00, 0x03, 0x99};
    const Bytes stored = escaped(payload);
    const std::size_t bits_in_all = payload.size() * 8;
    // Starting from bits 0 to 11 puts skip() at every bit offset within a byte, including the
    // middle of the escaped region.
    for (std::size_t first = 0; first < 12; ++first) {
        // count runs up to the last bit of the payload, so the final pass skips exactly to the end
        // without failing.
        for (std::size_t count = 0; count + first <= bits_in_all; ++count) {
            BitReader read(span(stored), BitReader::Escapes::removed);
            BitReader skipped(span(stored), BitReader::Escapes::removed);
            read.bits(static_cast<int>(first));
            skipped.bits(static_cast<int>(first));
            for (std::size_t i = 0; i < count; ++i) read.bits(1);
            skipped.skip(count);
            ASSERT_EQ(skipped.failed(), read.failed()) << first << "+" << count;
            const std::size_t rest = bits_in_all - first - count;
            // After the skip, both readers must give the same next bits, up to 8 of them. When
            // rest is 0 this is a 0-bit read on each, which both must treat the same.
            ASSERT_EQ(skipped.bits(static_cast<int>(rest < 8 ? rest : 8)), read.bits(static_cast<int>(rest < 8 ? rest : 8)))
                << first << "+" << count;
        }
    }
    BitReader past(span(stored), BitReader::Escapes::removed);
    // The payload's bit count plus one is the smallest skip that must fail. The stored length,
    // which includes the escapes, would wrongly allow up to 24 more bits.
    past.skip(bits_in_all + 1);
    EXPECT_TRUE(past.failed());
}

// ---- H.264 ------------------------------------------------------------------

// An SPS's colour, or nothing when it was not read.
StreamColour colour_of(const ffmpeg_import::SpsColour& sps) { return sps.valid ? sps.colour : StreamColour{}; }

// Reads one H.264 SPS NAL unit, header byte included, as h264_sps() writes it.
StreamColour read_h264(const Bytes& nal) { return colour_of(ffmpeg_import::read_h264_sps(span(nal))); }

TEST(H264Sps, TheVuiColourAfterEveryFieldBeforeIt) {
    struct Case {
        const char* name;
        H264Sps sps;
        StreamColour expected;
    };
    // Each case starts from H264Sps's defaults, whose colour the first case gives as 9/18/9
    // limited, and changes only what it names. Each case therefore differs from the base in one
    // syntax element.
    auto with = [](auto change) {
        H264Sps sps;
        change(sps);
        return sps;
    };
    // Cases before the marker comment must still reach the VUI colour through the syntax they add.
    // Cases after it must give nothing, even though the rest of the unit is well formed.
    const Case cases[] = {
        {"High 10, HLG, limited", {}, colour(9, 18, 9, false)},
        {"full range", with([](H264Sps& s) { s.full_range = true; }), colour(9, 18, 9, true)},
        {"PQ with YCgCo", with([](H264Sps& s) { s.transfer = 16, s.matrix = 8; }), colour(9, 16, 8, false)},
        {"Baseline (no chroma fields)", with([](H264Sps& s) { s.profile = 66; }), colour(9, 18, 9, false)},
        {"4:4:4 Predictive", with([](H264Sps& s) { s.profile = 244, s.chroma_format = 3; }), colour(9, 18, 9, false)},
        {"4:2:0 scaling lists, some cut short",
         with([](H264Sps& s) { s.scaling_lists = {0, 1, 3, 6, 7}; }), colour(9, 18, 9, false)},
        {"4:4:4 with all 12 scaling lists",
         with([](H264Sps& s) {
             s.profile = 244, s.chroma_format = 3;
             s.scaling_lists = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
         }),
         colour(9, 18, 9, false)},
        {"picture order count type 1, a cycle of 5", with([](H264Sps& s) { s.poc_type = 1, s.poc_cycle = 5; }),
         colour(9, 18, 9, false)},
        {"picture order count type 2", with([](H264Sps& s) { s.poc_type = 2; }), colour(9, 18, 9, false)},
        {"fields, cropped", with([](H264Sps& s) { s.frame_mbs_only = false, s.cropping = true; }),
         colour(9, 18, 9, false)},
        {"an aspect ratio and overscan first", with([](H264Sps& s) { s.aspect_idc = 2, s.overscan = true; }),
         colour(9, 18, 9, false)},
        {"an extended aspect ratio of zeros (escapes)", with([](H264Sps& s) { s.aspect_idc = 255; }),
         colour(9, 18, 9, false)},
        {"signal type without a colour description", with([](H264Sps& s) { s.colour_description = false; }),
         range_only(false)},
        {"no signal type", with([](H264Sps& s) { s.signal_type = false; }), StreamColour{}},
        {"no VUI", with([](H264Sps& s) { s.vui = false; }), kNothing},
        // What the reader must pass over.
        {"a subset SPS (SVC, MVC: NAL type 15)", with([](H264Sps& s) { s.nal_header = 0x6F; }), kNothing},
        {"the forbidden bit set", with([](H264Sps& s) { s.nal_header = 0xE7; }), kNothing},
        {"chroma_format_idc 4", with([](H264Sps& s) { s.chroma_format = 4; }), kNothing},
        {"picture order count type 3", with([](H264Sps& s) { s.poc_type = 3; }), kNothing},
        {"a cycle of 256", with([](H264Sps& s) { s.poc_type = 1, s.poc_cycle = 256; }), kNothing},
    };
    // SCOPED_TRACE labels every failure, including those inside the cut loop, with the case's
    // name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In H.264, a VUI with no signal type gives nothing at all, unlike HEVC below, where the
        // same absence gives limited.
        expect_whole_and_cuts(h264_sps(c.sps), c.expected, read_h264);
    }
}

// ---- HEVC -------------------------------------------------------------------

StreamColour read_hevc(const Bytes& nal) { return colour_of(ffmpeg_import::read_hevc_sps(span(nal))); }

// Each case starts from HevcSps's defaults, 9/16/9 limited, and changes one thing. The rejected
// cases follow the marker comment.
TEST(HevcSps, TheVuiColourThroughEverySyntaxBeforeIt) {
    struct Case {
        const char* name;
        HevcSps sps;
        StreamColour expected;
    };
    auto with = [](auto change) {
        HevcSps sps;
        change(sps);
        return sps;
    };
    // The limits are tested on both sides: 7 sub-layers pass and 8 fail, 64 short-term sets pass
    // and 65 fail. Likewise, 4 is the first chroma_format_idc rejected.
    const Case cases[] = {
        {"Main 10, PQ", {}, colour(9, 16, 9, false)},
        {"full range HLG", with([](HevcSps& s) { s.full_range = true, s.transfer = 18; }), colour(9, 18, 9, true)},
        {"ICtCp", with([](HevcSps& s) { s.matrix = 14; }), colour(9, 16, 14, false)},
        {"7 sub-layers, profiles present for some", with([](HevcSps& s) { s.sub_layers_minus1 = 6; }),
         colour(9, 16, 9, false)},
        {"3 sub-layers, ordering for the highest only",
         with([](HevcSps& s) { s.sub_layers_minus1 = 2, s.every_sub_layer = false; }), colour(9, 16, 9, false)},
        {"monochrome", with([](HevcSps& s) { s.chroma_format = 0; }), colour(9, 16, 9, false)},
        {"4:2:2", with([](HevcSps& s) { s.chroma_format = 2; }), colour(9, 16, 9, false)},
        {"4:4:4", with([](HevcSps& s) { s.chroma_format = 3; }), colour(9, 16, 9, false)},
        {"a conformance window", with([](HevcSps& s) { s.conformance_window = true; }), colour(9, 16, 9, false)},
        {"scaling lists, explicit and predicted", with([](HevcSps& s) { s.scaling_lists = true; }),
         colour(9, 16, 9, false)},
        {"PCM", with([](HevcSps& s) { s.pcm = true; }), colour(9, 16, 9, false)},
        {"8 short-term sets, every other predicted", with([](HevcSps& s) { s.short_term_sets = 8; }),
         colour(9, 16, 9, false)},
        {"64 short-term sets", with([](HevcSps& s) { s.short_term_sets = 64; }), colour(9, 16, 9, false)},
        {"long-term pictures", with([](HevcSps& s) { s.long_term = 5; }), colour(9, 16, 9, false)},
        {"an extended aspect ratio of zeros (escapes)", with([](HevcSps& s) { s.aspect_idc = 255; }),
         colour(9, 16, 9, false)},
        {"signal type without a colour description", with([](HevcSps& s) { s.colour_description = false; }),
         range_only(false)},
        {"full range without a colour description",
         with([](HevcSps& s) { s.colour_description = false, s.full_range = true; }), range_only(true)},
        // FFmpeg's decoder tags the frames limited without a signal type.
        {"no signal type: limited", with([](HevcSps& s) { s.signal_type = false; }), range_only(false)},
        {"no VUI: limited", with([](HevcSps& s) { s.vui = false; }), range_only(false)},
        // What the reader must pass over.
        {"a layer other than the base (multi-layer syntax)", with([](HevcSps& s) { s.layer = 1; }), kNothing},
        {"a PPS", with([](HevcSps& s) { s.type = 34; }), kNothing},
        {"8 sub-layers", with([](HevcSps& s) { s.sub_layers_minus1 = 7; }), kNothing},
        {"chroma_format_idc 4", with([](HevcSps& s) { s.chroma_format = 4; }), kNothing},
        {"65 short-term sets", with([](HevcSps& s) { s.short_term_sets = 65; }), kNothing},
        {"33 long-term pictures", with([](HevcSps& s) { s.long_term = 33; }), kNothing},
    };
    // Each case runs through the same whole-and-cuts check as H.264, so a cut anywhere in these
    // longer units must still give only the whole answer or nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_whole_and_cuts(hevc_sps(c.sps), c.expected, read_hevc);
    }
}

// hvcC: every base-layer SPS and every PPS into the parameter sets, the
// SEI arrays into the stream's SEI; a record cut inside a later unit
// keeps what whole units said. Each unit is read by its own type,
// whatever its array says.
TEST(HevcConfiguration, ArraysOfParameterSetsAndSei) {
    // The record builder takes pairs of an array's NAL type and the unit stored in it, as the
    // calls below show.
    auto record = test_support::hvcc_record;
    using ffmpeg_import::ParameterSets;
    using ffmpeg_import::SeiWord;
    // 32 << 1 places type 32 in the NAL type bits of an HEVC NAL unit header's first byte. This
    // unit is passed through the record, but no check below reads anything from it.
    const Bytes vps = {32 << 1, 1, 0x0C, 0x01};
    HevcSps hlg;
    hlg.transfer = 18;
    const Bytes sei = sei_nal({{144, light_level(3000)}});
    // Four arrays, each holding one unit: the VPS, the HLG SPS, a PPS, and an SEI that carries
    // content light level.
    const Bytes whole = record({{32, vps}, {33, hevc_sps(hlg)}, {34, test_support::hevc_pps(0, 0)}, {39, sei}});
    ParameterSets sets;
    SeiWord word;
    const ffmpeg_import::HevcConfiguration read = ffmpeg_import::read_hevc_configuration(span(whole), &sets, &word);
    EXPECT_TRUE(read.valid);
    // The default record gives NAL lengths of 4 bytes.
    EXPECT_EQ(read.length_bytes, 4);
    StreamColour named;
    // The colour is reached through the PPS with id 0, so it shows that the PPS was stored and
    // linked to the SPS read before it.
    ASSERT_TRUE(sets.colour_of_pps(0, &named));
    EXPECT_EQ(describe(named), describe(colour(9, 18, 9, false)));
    EXPECT_TRUE(word.brightness.light_said);
    EXPECT_EQ(word.brightness.max_content_light, 3000u);

    // The SEI's array is the last one, so cutting 3 bytes lands inside the SEI unit and leaves the
    // SPS and PPS whole.
    const Bytes cut(whole.begin(), whole.end() - 3);
    ParameterSets cut_sets;
    SeiWord cut_word;
    ffmpeg_import::read_hevc_configuration(span(cut), &cut_sets, &cut_word);
    StreamColour agreed;
    // The whole SPS still counts: all SPSs read agree on one colour.
    ASSERT_TRUE(cut_sets.agreed_colour(&agreed));
    EXPECT_EQ(describe(agreed), describe(colour(9, 18, 9, false)));
    // The cut SEI gives no light level at all, not a partly read one.
    EXPECT_FALSE(cut_word.brightness.light_said);

    // A second layer's SPS is passed over; an SPS in the SEI's array is
    // still an SPS.
    HevcSps layer;
    layer.layer = 1;
    // This transfer differs from the HLG SPS. If the layer-1 SPS were read, the agreed colour
    // would differ or there would be no agreement.
    layer.transfer = 1;
    ParameterSets layered;
    SeiWord none;
    // The HLG SPS sits in the array typed 39, yet it is read as an SPS because its own NAL header
    // says so.
    ffmpeg_import::read_hevc_configuration(span(record({{33, hevc_sps(layer)}, {39, hevc_sps(hlg)}})), &layered,
                                           &none);
    // Only the HLG SPS counted, so the sets agree on its colour.
    ASSERT_TRUE(layered.agreed_colour(&agreed));
    EXPECT_EQ(describe(agreed), describe(colour(9, 18, 9, false)));

    Bytes version_2 = whole;
    // The first byte is the record's version. Any value other than the one the builder writes, 2
    // here, must make the whole record invalid.
    version_2[0] = 2;
    ParameterSets unused;
    EXPECT_FALSE(ffmpeg_import::read_hevc_configuration(span(version_2), &unused, &none).valid);
}

// avcC: its SPS list and its PPS list, each unit after its 16-bit size,
// and the size of the samples' NAL unit lengths.
TEST(AvcConfiguration, SpsAndPpsListsAndTheLengthSize) {
    using ffmpeg_import::ParameterSets;
    // These two SPSs differ in id and colour, so each PPS below can be checked for which SPS it
    // reaches.
    H264Sps first;
    first.id = 3;
    H264Sps second;
    second.id = 7;
    second.transfer = 1, second.primaries = 1, second.matrix = 1;
    // By what the checks expect, PPS 200 refers to SPS 7 and PPS 1 refers to SPS 3. Each PPS's id
    // thus differs from its SPS's id, so a reader that mixed them up would fail here.
    Bytes record = test_support::avcc_of({h264_sps(first), h264_sps(second)},
                                         {test_support::h264_pps(200, 7), test_support::h264_pps(1, 3)});
    // The low two bits of 0xFD give 1, so the expected length size is 1 + 1 = 2 bytes.
    record[4] = 0xFD;  // lengthSizeMinusOne 1
    ParameterSets sets;
    const ffmpeg_import::AvcConfiguration read = ffmpeg_import::read_avc_configuration(span(record), &sets);
    EXPECT_TRUE(read.valid);
    EXPECT_EQ(read.length_bytes, 2);
    StreamColour named;
    // PPS 200 reaches SPS 7, whose 1/1/1 colour is set above.
    ASSERT_TRUE(sets.colour_of_pps(200, &named));
    EXPECT_EQ(describe(named), describe(colour(1, 1, 1, false)));
    // PPS 1 reaches SPS 3, which has the default colour 9/18/9 limited.
    ASSERT_TRUE(sets.colour_of_pps(1, &named));
    EXPECT_EQ(describe(named), describe(colour(9, 18, 9, false)));
    EXPECT_FALSE(sets.colour_of_pps(2, &named)) << "no such PPS";
    // agreed_colour() needs every SPS to give the same colour. These two differ, so it says
    // nothing, even though each SPS is valid.
    EXPECT_FALSE(sets.agreed_colour(&named)) << "two SPSs that differ";
    // Cut inside the PPS list: the SPSs stand, the whole PPS before the cut too.
    const Bytes cut(record.begin(), record.end() - 2);
    ParameterSets cut_sets;
    ffmpeg_import::read_avc_configuration(span(cut), &cut_sets);
    // PPS 200 was whole before the cut, so it still maps to its SPS.
    EXPECT_TRUE(cut_sets.colour_of_pps(200, &named));
    EXPECT_FALSE(cut_sets.colour_of_pps(1, &named));
    Bytes version_0 = record;
    // Version 0 makes the avcC record invalid. This is checked only through valid, not through
    // what sets received.
    version_0[0] = 0;
    ParameterSets unused;
    EXPECT_FALSE(ffmpeg_import::read_avc_configuration(span(version_0), &unused).valid);
}

// ---- AV1 --------------------------------------------------------------------

StreamColour read_av1(const Bytes& record) { return ffmpeg_import::read_av1_configuration(span(record)); }

// Each AV1 case writes a sequence header from Av1Header's defaults (9/16/9 limited), wraps it in a
// record, and runs the whole-and-cuts check.
TEST(Av1SequenceHeader, TheColourConfigThroughEverySyntaxBeforeIt) {
    struct Case {
        const char* name;
        Av1Header header;
        StreamColour expected;
    };
    auto with = [](auto change) {
        Av1Header header;
        change(header);
        return header;
    };
    // When no colour description is given, the range still comes through, here full.
    StreamColour undescribed_full = range_only(true);
    // Profile 3 is the only case that must give nothing. Every other profile and syntax option
    // must still reach the colour config.
    const Case cases[] = {
        {"Main, 10-bit PQ", {}, colour(9, 16, 9, false)},
        {"full range", with([](Av1Header& h) { h.full_range = true; }), colour(9, 16, 9, true)},
        {"timing, a decoder model, display delays, 3 operating points",
         with([](Av1Header& h) { h.timing = h.decoder_model = h.display_delay = true, h.operating_points = 3; }),
         colour(9, 16, 9, false)},
        {"timing without a decoder model", with([](Av1Header& h) { h.timing = true; }), colour(9, 16, 9, false)},
        {"frame ids, no order hint", with([](Av1Header& h) { h.frame_ids = true, h.order_hint = false; }),
         colour(9, 16, 9, false)},
        {"screen content tools off", with([](Av1Header& h) { h.screen_content = 0; }), colour(9, 16, 9, false)},
        {"screen content tools on", with([](Av1Header& h) { h.screen_content = 1; }), colour(9, 16, 9, false)},
        {"a reduced still picture header", with([](Av1Header& h) { h.reduced = true; }), colour(9, 16, 9, false)},
        {"High (profile 1), no mono_chrome bit", with([](Av1Header& h) { h.profile = 1; }), colour(9, 16, 9, false)},
        {"Professional 12-bit", with([](Av1Header& h) { h.profile = 2, h.twelve_bit = true; }),
         colour(9, 16, 9, false)},
        {"monochrome", with([](Av1Header& h) { h.mono = true; }), colour(9, 16, 9, false)},
        {"sRGB: no range bit, full", with([](Av1Header& h) { h.profile = 1, h.primaries = 1, h.transfer = 13, h.matrix = 0; }),
         colour(1, 13, 0, true)},
        {"no colour description", with([](Av1Header& h) { h.description = false, h.full_range = true; }),
         undescribed_full},
        {"profile 3", with([](Av1Header& h) { h.profile = 3; }), kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_whole_and_cuts(av1_record(av1_sequence_header(c.header)), c.expected, read_av1);
    }
    // The record around it: an extension byte is passed over; another OBU
    // first, a marker other than 0x81, or an OBU without its size, is not
    // a sequence header.
    const Bytes header = av1_sequence_header({});
    EXPECT_EQ(describe(read_av1(av1_record(header, 1, true))), describe(colour(9, 16, 9, false)));
    const Bytes record = av1_record(header);
    // A two-byte OBU, named by the failure message as a temporal delimiter, is spliced between the
    // record's four-byte prefix and the rest of the record. The reader must step over it to find
    // the sequence header.
    EXPECT_EQ(describe(read_av1(joined({{0x81, 0, 0, 0}, {0x12, 0x00}, Bytes(record.begin() + 4, record.end())}))),
              describe(colour(9, 16, 9, false)))
        << "a temporal delimiter first";
    EXPECT_EQ(describe(read_av1(av1_record(header, 2))), describe(kNothing));
    Bytes marker = av1_record(header);
    // The record's first byte must be 0x81. 0x01 changes only its top bit, so the rest of the
    // record stays a valid sequence header.
    marker[0] = 0x01;
    EXPECT_EQ(describe(read_av1(marker)), describe(kNothing));
    Bytes no_size = av1_record(header);
    // Byte 4 is the OBU header right after the four-byte prefix. Clearing its bit 1 removes the
    // has-size flag while leaving the payload unchanged.
    no_size[4] &= static_cast<unsigned char>(~2);
    EXPECT_EQ(describe(read_av1(no_size)), describe(kNothing));
}

// ---- VP9 --------------------------------------------------------------------

TEST(Vp9Configuration, Version1FieldsOnly) {
    // A 12-byte vpcC record whose expected reading is 9/18/9 full.
    const Bytes hlg_full = {1, 0, 0, 0, 2, 10, 0xA3, 9, 18, 9, 0, 0};
    EXPECT_EQ(describe(ffmpeg_import::read_vp9_configuration(span(hlg_full))), describe(colour(9, 18, 9, true)));
    Bytes version_0 = hlg_full;
    // The first byte is the version. Only version 1 is read, so version 0 gives nothing, even with
    // the same fields after it.
    version_0[0] = 0;
    EXPECT_EQ(describe(ffmpeg_import::read_vp9_configuration(span(version_0))), describe(kNothing));
    // Every cut shorter than 10 bytes must give nothing. Unlike the other readers, a cut VP9
    // record never gives a partial answer.
    for (std::size_t length = 0; length < 10; ++length)
        EXPECT_EQ(describe(ffmpeg_import::read_vp9_configuration({hlg_full.data(), length})), describe(kNothing));
}

// ---- Real records -----------------------------------------------------------

// Records of clips made by Debian's FFmpeg 5.1 (x264, x265 3.5, libaom,
// libvpx), against what ffprobe reported of their streams.
TEST(CodecConfiguration, RealRecordsSayWhatFfprobeSays) {
    using ffmpeg_import::VideoCodec;
    // Each real record is paired with the colour and brightness that ffprobe reported for its
    // stream. max_cll and mastering are 0 in every case here, which is how these records' missing
    // brightness is checked.
    struct Case {
        const char* name;
        VideoCodec codec;
        const char* record;
        StreamColour colour;
        std::uint32_t max_cll, mastering;
    };
    const Case cases[] = {
        {"x264 High 10 HLG, full range", VideoCodec::h264,
         "016e000affe1001c676e000aa6cd9447b016e12241280000030008000003019078912cb001000668ebe3cb22c0fdfafa00",
         colour(9, 18, 9, true), 0, 0},
        {"x264 High 4:4:4 with a JVT matrix", VideoCodec::h264,
         "01f4000affe1001c67f4000a90d9b288f602d4040405000003000100000300320f12259601000868ebe3c44c000440fffafa00",
         colour(1, 1, 1, false), 0, 0},
        {"x264 Baseline, no VUI colour", VideoCodec::h264,
         "0142c00affe100176742c00ad9047b011000000300100000030320f122648001000568cb83cb20", kNothing, 0, 0},
        {"libaom PQ", VideoCodec::av1, "81004c000a0d00000002aff79b5f2a12201208", colour(9, 16, 9, false), 0, 0},
        {"libaom, no colour", VideoCodec::av1, "81000c000a0a00000002aff79b5f2008", range_only(false), 0, 0},
        {"libvpx VP9 HLG", VideoCodec::vp9, "01000000020aa20912090000", colour(9, 18, 9, false), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is stored as lowercase hex text and decoded by hex() before it is read.
        const Bytes record = hex(c.record);
        // read_codec_configuration() chooses the reader by codec, so these records also test the
        // dispatch, not only each reader.
        const ffmpeg_import::CodecConfiguration read = ffmpeg_import::read_codec_configuration(c.codec, span(record));
        // The x264 Baseline record must give nothing, while the uncoloured libaom record must give
        // limited range. That repeats the synthetic cases' rule for each codec.
        EXPECT_EQ(describe(ffmpeg_import::stream_colour(read)), describe(c.colour));
        EXPECT_EQ(ffmpeg_import::stream_brightness(read).max_content_light, c.max_cll);
        // The mastering peak must also be absent. None of these records carries brightness
        // information, so a nonzero value would mean the reader invented one.
        EXPECT_EQ(ffmpeg_import::stream_brightness(read).mastering_peak, c.mastering);
    }
}

}  // namespace
