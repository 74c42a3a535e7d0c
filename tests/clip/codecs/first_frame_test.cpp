// What FFmpeg's decoder attaches to a track's first frame, from its codec
// configuration record and, where that leaves it unknown, the first frame
// itself: the SPS the first slice's PPS names among several, parameter
// sets only in the frame, the alternative transfer SEI, the brightness of
// the record's and the frame's messages field by field, AV1's sequence
// header and metadata OBUs, VP9's frame header; and when the frame must
// be read at all. Records and frames are written field by field
// (codec_records.h); frames are read through a clip's window, as the
// container readers read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/codecs/codec_configuration.h"
#include "importer/clip/codecs/first_frame.h"
#include "importer/clip/frame_colour.h"
#include "tests/clip/codecs/codec_records.h"
#include "tests/support/counting_clip.h"

namespace {

using ffmpeg_import::ByteSpan;
using ffmpeg_import::ClipBytes;
using ffmpeg_import::CodecConfiguration;
using ffmpeg_import::Colour;
using ffmpeg_import::StreamColour;
using ffmpeg_import::VideoCodec;
using test_support::access_unit;
using test_support::Bytes;
using test_support::H264Sps;
using test_support::HevcSps;
using test_support::joined;

ByteSpan span(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

std::string describe(const StreamColour& c) {
    std::string text = c.described ? std::to_string(c.primaries) + "/" + std::to_string(c.transfer) + "/" +
                                         std::to_string(c.matrix)
                                   : "undescribed";
    return text + (c.ranged ? c.full_range ? " full" : " limited" : " unranged");
}

std::string describe(const ffmpeg_import::StreamBrightness& b) {
    auto field = [](bool said, std::uint32_t value) { return said ? std::to_string(value) : std::string("-"); };
    return "MaxCLL " + field(b.light_said, b.max_content_light) + ", mastering " +
           field(b.mastering_said, b.mastering_peak);
}

CodecConfiguration configured(VideoCodec codec, const Bytes& record) {
    return ffmpeg_import::read_codec_configuration(codec, span(record));
}

// Reads `frame` as the clip's only bytes; the reads it cost.
int read_frame(CodecConfiguration* configuration, const Bytes& frame) {
    test_support::CountingClip source(frame);
    ClipBytes clip(source);
    ffmpeg_import::read_first_frame(clip, 0, frame.size(), configuration);
    return source.reads;
}

std::string colour_after(CodecConfiguration configuration, const Bytes& frame) {
    read_frame(&configuration, frame);
    return describe(ffmpeg_import::stream_colour(configuration));
}

Bytes hevc_sps_of(int primaries, int transfer, int matrix, int id = 0) {
    HevcSps sps;
    sps.primaries = primaries, sps.transfer = transfer, sps.matrix = matrix, sps.id = id;
    return test_support::hevc_sps(sps);
}
Bytes h264_sps_of(int primaries, int transfer, int matrix, int id = 0) {
    H264Sps sps;
    sps.primaries = primaries, sps.transfer = transfer, sps.matrix = matrix, sps.id = id;
    return test_support::h264_sps(sps);
}
Bytes hvcc(std::initializer_list<Bytes> units) {
    Bytes record = test_support::hvcc_record({});
    record.back() = static_cast<unsigned char>(units.size());
    for (const Bytes& unit : units)
        record = joined({record, {static_cast<unsigned char>(0x80 | ((unit[0] >> 1) & 0x3F)), 0, 1},
                         test_support::be(unit.size(), 2), unit});
    return record;
}

// Both codecs' units, for the cases that hold for each.
struct Codec {
    const char* name;
    VideoCodec codec;
    Bytes (*sps)(int, int, int, int);
    Bytes (*pps)(int, int);
    Bytes (*slice)(int, int);
    Bytes (*record)(std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps);
    Bytes (*sei)(std::initializer_list<std::pair<int, Bytes>>);
};
Bytes hevc_record(std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps) {
    Bytes record = test_support::hvcc_record({});
    record.back() = static_cast<unsigned char>(sps.size() + pps.size());
    for (const auto* list : {&sps, &pps})
        for (const Bytes& unit : *list)
            record = joined({record, {static_cast<unsigned char>(0x80 | ((unit[0] >> 1) & 0x3F)), 0, 1},
                             test_support::be(unit.size(), 2), unit});
    return record;
}
Bytes hevc_slice(int pps, int type) { return test_support::hevc_slice(pps, type == 0 ? 19 : 1); }
Bytes h264_slice(int pps, int type) { return test_support::h264_slice(pps, type == 0 ? 0x65 : 0x41); }
Bytes hevc_sei(std::initializer_list<std::pair<int, Bytes>> messages) { return test_support::sei_nal(messages); }
const Codec kCodecs[] = {
    {"HEVC", VideoCodec::hevc, hevc_sps_of, test_support::hevc_pps, hevc_slice, hevc_record, hevc_sei},
    {"H.264", VideoCodec::h264, h264_sps_of, test_support::h264_pps, h264_slice, test_support::avcc_of,
     test_support::h264_sei_nal},
};

// Several SPSs that disagree: the one whose id the PPS that the first
// slice names gives; before the first frame is read, or where its slice
// names nothing held, no word (HEVC and H.264 alike).
TEST(FirstFrame, TheSpsTheFirstSliceUses) {
    for (const Codec& k : kCodecs) {
        SCOPED_TRACE(k.name);
        const Bytes sdr = k.sps(1, 1, 1, 0);
        const Bytes pq = k.sps(9, 16, 9, 1);
        const CodecConfiguration record = configured(k.codec, k.record({sdr, pq}, {k.pps(0, 1), k.pps(5, 0)}));
        EXPECT_EQ(describe(ffmpeg_import::stream_colour(record)), "undescribed unranged") << "the SPSs disagree";
        EXPECT_TRUE(ffmpeg_import::first_frame_needed(record, Colour{}));
        EXPECT_EQ(colour_after(record, access_unit({k.slice(0, 0)})), "9/16/9 limited") << "PPS 0 names SPS 1";
        EXPECT_EQ(colour_after(record, access_unit({k.slice(5, 1)})), "1/1/1 limited") << "PPS 5 names SPS 0";
        EXPECT_EQ(colour_after(record, access_unit({k.slice(9, 0)})), "undescribed unranged") << "no PPS 9";
        EXPECT_EQ(colour_after(record, access_unit({})), "undescribed unranged") << "no slice";
        // A second slice does not count: the first decides.
        EXPECT_EQ(colour_after(record, access_unit({k.slice(5, 0), k.slice(0, 0)})), "1/1/1 limited");

        // SPSs that agree need no frame, whichever the slice names.
        const CodecConfiguration agreeing =
            configured(k.codec, k.record({sdr, k.sps(1, 1, 1, 1)}, {k.pps(0, 1)}));
        EXPECT_EQ(describe(ffmpeg_import::stream_colour(agreeing)), "1/1/1 limited");
        EXPECT_FALSE(ffmpeg_import::first_frame_needed(agreeing, Colour{}));
    }
}

// hev1 and avc3: the record holds no SPS (or only some); the first access
// unit's own parameter sets come before its slice, and replace any of the
// same id in the record.
TEST(FirstFrame, ParameterSetsInTheFrame) {
    for (const Codec& k : kCodecs) {
        SCOPED_TRACE(k.name);
        const CodecConfiguration empty = configured(k.codec, k.record({}, {}));
        EXPECT_EQ(describe(ffmpeg_import::stream_colour(empty)), "undescribed unranged");
        EXPECT_TRUE(ffmpeg_import::first_frame_needed(empty, Colour{}));
        const Bytes aud = k.codec == VideoCodec::hevc ? Bytes{35 << 1, 1, 0x50} : Bytes{0x09, 0xF0};
        EXPECT_EQ(colour_after(empty, access_unit({aud, k.sps(9, 18, 9, 0), k.pps(0, 0), k.slice(0, 0)})),
                  "9/18/9 limited");
        // The frame's SPS 0 replaces the record's; the record's PPS named it
        // and is gone with it, the frame's own PPS names it again.
        const CodecConfiguration sdr = configured(k.codec, k.record({k.sps(1, 1, 1, 0)}, {k.pps(0, 0)}));
        EXPECT_EQ(colour_after(sdr, access_unit({k.sps(9, 16, 9, 0), k.pps(0, 0), k.slice(0, 0)})),
                  "9/16/9 limited");
        EXPECT_EQ(colour_after(sdr, access_unit({k.sps(9, 16, 9, 0), k.slice(0, 0)})), "9/16/9 limited")
            << "an SPS alone, agreeing with itself";
        // A PPS naming an SPS not held yet is refused, as FFmpeg does.
        EXPECT_EQ(colour_after(empty, access_unit({k.pps(0, 0), k.sps(9, 18, 9, 0), k.slice(0, 0)})),
                  "9/18/9 limited")
            << "the only SPS agrees with itself";
        EXPECT_EQ(colour_after(empty, access_unit({k.pps(0, 1), k.sps(9, 18, 9, 1), k.sps(1, 1, 1, 0),
                                                   k.slice(0, 0)})),
                  "undescribed unranged");
    }
}

// ETSI TS 101 154's HLG: the VUI says BT.2020's SDR transfer, the
// alternative transfer SEI prefers HLG, and FFmpeg tags the frames HLG;
// where the VUI has no colour, only the transfer is said. The record's
// SEI counts (HEVC), the frame's prefix SEI before its first slice
// replaces it; a preferred 2 changes nothing.
TEST(FirstFrame, TheAlternativeTransferReplacesTheVuis) {
    for (const Codec& k : kCodecs) {
        SCOPED_TRACE(k.name);
        const CodecConfiguration bt2020 = configured(k.codec, k.record({k.sps(9, 14, 9, 0)}, {k.pps(0, 0)}));
        EXPECT_TRUE(ffmpeg_import::first_frame_needed(bt2020, Colour{})) << "BT.2020: it may be HLG";
        EXPECT_EQ(colour_after(bt2020, access_unit({k.sei({{147, {18}}}), k.slice(0, 0)})), "9/18/9 limited");
        EXPECT_EQ(colour_after(bt2020, access_unit({k.sei({{147, {2}}}), k.slice(0, 0)})), "9/14/9 limited");
        EXPECT_EQ(colour_after(bt2020, access_unit({k.slice(0, 0), k.sei({{147, {18}}})})), "9/14/9 limited")
            << "after the slice: the next frame's";
        H264Sps plain;
        plain.colour_description = false;
        HevcSps plain_hevc;
        plain_hevc.colour_description = false;
        const Bytes undescribed =
            k.codec == VideoCodec::hevc ? test_support::hevc_sps(plain_hevc) : test_support::h264_sps(plain);
        const CodecConfiguration bare = configured(k.codec, k.record({undescribed}, {k.pps(0, 0)}));
        EXPECT_EQ(colour_after(bare, access_unit({k.sei({{147, {18}}}), k.slice(0, 0)})), "2/18/2 limited");
    }
    // HEVC's record may hold it: no frame needed for the transfer.
    const CodecConfiguration in_record = configured(
        VideoCodec::hevc, hvcc({hevc_sps_of(9, 14, 9), test_support::hevc_pps(0, 0), hevc_sei({{147, {18}}})}));
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(in_record)), "9/18/9 limited");
    EXPECT_FALSE(ffmpeg_import::first_frame_needed(in_record, Colour{}));
    EXPECT_EQ(colour_after(in_record, access_unit({hevc_sei({{147, {16}}}), hevc_slice(0, 0)})), "9/16/9 limited");
    // A suffix SEI says nothing.
    EXPECT_EQ(colour_after(in_record, access_unit({test_support::sei_nal({{147, {1}}}, 40), hevc_slice(0, 0)})),
              "9/18/9 limited");
}

// MaxCLL and the mastering peak each from the frame's SEI where it says
// it, else from the record's (HEVC). H.264's are in its frames only.
TEST(FirstFrame, TheFramesBrightnessFieldByField) {
    using test_support::light_level;
    using test_support::mastering;
    const CodecConfiguration hevc = configured(
        VideoCodec::hevc, hvcc({hevc_sps_of(9, 16, 9), test_support::hevc_pps(0, 0),
                                hevc_sei({{144, light_level(1000)}, {137, mastering(20000000)}})}));
    EXPECT_EQ(describe(ffmpeg_import::stream_brightness(hevc)), "MaxCLL 1000, mastering 2000");
    CodecConfiguration read = hevc;
    read_frame(&read, access_unit({hevc_sei({{144, light_level(4000)}}), hevc_slice(0, 0)}));
    EXPECT_EQ(describe(ffmpeg_import::stream_brightness(read)), "MaxCLL 4000, mastering 2000");

    CodecConfiguration h264 = configured(VideoCodec::h264, test_support::avcc_of({h264_sps_of(9, 16, 9)}, {}));
    read_frame(&h264, access_unit({test_support::h264_sei_nal({{137, mastering(30000000)}}), h264_slice(0, 0)}));
    EXPECT_EQ(describe(ffmpeg_import::stream_brightness(h264)), "MaxCLL -, mastering 3000");

    // Over the container's: the frame's word for what it says, the
    // container's for the rest.
    ffmpeg_import::Brightness container;
    container.max_content_light = 800;
    container.mastering_peak = 1000;
    const ffmpeg_import::Brightness frames =
        ffmpeg_import::frame_brightness(container, ffmpeg_import::stream_brightness(h264));
    EXPECT_EQ(frames.max_content_light, 800u);
    EXPECT_EQ(frames.mastering_peak, 3000u);
}

// When the frame is read: where the record leaves the colour or the peak
// unknown, or the frame may say otherwise, and only there.
TEST(FirstFrame, ReadOnlyWhereTheRecordLeavesItUnknown) {
    auto colour = [](int p, int t, int m) {
        Colour c;
        c.primaries = static_cast<std::uint8_t>(p), c.transfer = static_cast<std::uint8_t>(t);
        c.matrix = static_cast<std::uint8_t>(m);
        return c;
    };
    const Colour none{};
    const Bytes bt709_entry = hevc_record({hevc_sps_of(1, 1, 1)}, {});
    HevcSps undescribed;
    undescribed.colour_description = false;
    const Bytes bare = hevc_record({test_support::hevc_sps(undescribed)}, {});
    struct Case {
        const char* name;
        VideoCodec codec;
        Bytes record;
        Colour container;
        bool needed;
    };
    const Case cases[] = {
        {"HEVC BT.709", VideoCodec::hevc, bt709_entry, none, false},
        {"HEVC BT.709, a container saying PQ", VideoCodec::hevc, bt709_entry, colour(9, 16, 9), false},
        {"HEVC HLG", VideoCodec::hevc, hevc_record({hevc_sps_of(9, 18, 9)}, {}), none, false},
        {"HEVC PQ: its frames may say another peak", VideoCodec::hevc, hevc_record({hevc_sps_of(9, 16, 9)}, {}), none,
         true},
        {"HEVC BT.2020 SDR: it may be HLG", VideoCodec::hevc, hevc_record({hevc_sps_of(9, 14, 9)}, {}), none, true},
        {"HEVC untagged", VideoCodec::hevc, bare, none, true},
        {"HEVC untagged, BT.709 in the container", VideoCodec::hevc, bare, colour(1, 1, 1), false},
        {"HEVC untagged, PQ in the container", VideoCodec::hevc, bare, colour(9, 16, 9), true},
        {"HEVC, a record of another version", VideoCodec::hevc, [&] {
             Bytes record = bt709_entry;
             record[0] = 0;
             return record;
         }(), none, false},
        {"H.264 BT.601", VideoCodec::h264, test_support::avcc_of({h264_sps_of(6, 6, 6)}, {}), none, false},
        {"H.264 no SPS (avc3)", VideoCodec::h264, test_support::avcc_of({}, {}), colour(1, 1, 1), true},
        {"AV1 PQ", VideoCodec::av1, test_support::av1_record(test_support::av1_sequence_header({})), none, true},
        {"AV1 HLG", VideoCodec::av1, [] {
             test_support::Av1Header hlg;
             hlg.transfer = 18;
             return test_support::av1_record(test_support::av1_sequence_header(hlg));
         }(), none, false},
        {"AV1 without configOBUs", VideoCodec::av1, Bytes{0x81, 0x08, 0x0C, 0x00}, colour(1, 1, 1), true},
        {"VP9 in MKV, BT.709 in Colour: its key frame says the matrix and range", VideoCodec::vp9, Bytes{},
         colour(1, 1, 1), true},
        {"VP9 in MKV, HLG in Colour", VideoCodec::vp9, Bytes{}, colour(9, 18, 9), true},
        {"VP9 vpcC BT.2020 SDR", VideoCodec::vp9, Bytes{1, 0, 0, 0, 2, 10, 0xA2, 9, 14, 9, 0, 0}, none, true},
        {"VP9 vpcC BT.709: its key frame outranks it", VideoCodec::vp9, Bytes{1, 0, 0, 0, 0, 10, 0x82, 1, 1, 1, 0, 0},
         none, true},
        {"another codec", VideoCodec::other, Bytes{}, colour(9, 16, 9), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ffmpeg_import::first_frame_needed(configured(c.codec, c.record), c.container), c.needed) << c.name;
}

// AV1: an av1C without configOBUs leaves the colour to the first temporal
// unit's sequence header, whose word outranks the record's; its metadata
// OBUs before the first frame OBU give the brightness (libdav1d attaches
// them), those after it the next frame's.
TEST(FirstFrame, Av1SequenceHeaderAndMetadataOfTheFirstTemporalUnit) {
    using test_support::obu;
    test_support::Av1Header hlg;
    hlg.transfer = 18, hlg.full_range = true;
    const Bytes sequence = test_support::av1_sequence_header(hlg);
    const Bytes frame = obu(6, Bytes(300, 0x33));
    const CodecConfiguration bare = configured(VideoCodec::av1, {0x81, 0x08, 0x0C, 0x00});
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(bare)), "undescribed unranged");
    CodecConfiguration read = bare;
    read_frame(&read, joined({obu(2, {}), obu(1, sequence), obu(5, test_support::av1_light_level(3000)),
                              obu(5, test_support::av1_mastering(4000 * 256 + 100)), frame,
                              obu(5, test_support::av1_light_level(50))}));
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(read)), "9/18/9 full");
    EXPECT_EQ(describe(ffmpeg_import::stream_brightness(read)), "MaxCLL 3000, mastering 4000");

    const CodecConfiguration pq = configured(VideoCodec::av1, test_support::av1_record(test_support::av1_sequence_header({})));
    EXPECT_EQ(colour_after(pq, joined({obu(1, sequence), frame})), "9/18/9 full") << "the stream's own outranks av1C";
    EXPECT_EQ(colour_after(pq, joined({obu(5, test_support::av1_light_level(3000)), frame})), "9/16/9 limited");
    // The last OBU may leave out its size.
    CodecConfiguration unsized = bare;
    read_frame(&unsized, obu(1, sequence, false));
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(unsized)), "9/18/9 full");
    // A metadata OBU too short for its fields and the trailing bit, or of
    // another type, says nothing.
    CodecConfiguration short_metadata = bare;
    read_frame(&short_metadata, joined({obu(5, {1, 0x0B, 0xB8, 0x01}), obu(5, {4, 0xB5, 0, 0x3C, 0x47, 0x41}),
                                        frame}));
    EXPECT_EQ(describe(ffmpeg_import::stream_brightness(short_metadata)), "MaxCLL -, mastering -");
}

// VP9: a key frame's colour space and range replace the vpcC's matrix and
// range; the primaries and transfer stay the container's.
TEST(FirstFrame, Vp9FrameHeaderSaysTheMatrixAndRange) {
    using test_support::Vp9Frame;
    auto with = [](auto change) {
        Vp9Frame f;
        change(f);
        return test_support::vp9_frame(f);
    };
    const Bytes hlg_vpcc = {1, 0, 0, 0, 2, 10, 0xA2, 9, 18, 9, 0, 0};
    struct Case {
        const char* name;
        Bytes frame;
        const char* colour;
    };
    const Case cases[] = {
        {"profile 2, BT.2020, limited", with([](Vp9Frame&) {}), "9/18/9 limited"},
        {"BT.709 full range", with([](Vp9Frame& f) { f.colour_space = 2, f.full_range = true; }), "9/18/1 full"},
        {"BT.601 (CS_BT_601)", with([](Vp9Frame& f) { f.colour_space = 1; }), "9/18/5 limited"},
        {"SMPTE 170M, profile 0", with([](Vp9Frame& f) { f.profile = 0, f.colour_space = 3; }), "9/18/6 limited"},
        {"SMPTE 240M", with([](Vp9Frame& f) { f.colour_space = 4; }), "9/18/7 limited"},
        {"unknown: the vpcC's matrix", with([](Vp9Frame& f) { f.colour_space = 0, f.full_range = true; }),
         "9/18/9 full"},
        {"reserved", with([](Vp9Frame& f) { f.colour_space = 6; }), "9/18/3 limited"},
        {"RGB, profile 3: full", with([](Vp9Frame& f) { f.profile = 3, f.colour_space = 7; }), "9/18/0 full"},
        {"4:4:4, profile 1", with([](Vp9Frame& f) { f.profile = 1, f.subsampling_x = f.subsampling_y = false; }),
         "9/18/9 limited"},
        {"intra-only, profile 0: BT.601 limited",
         with([](Vp9Frame& f) { f.profile = 0, f.key_frame = f.show_frame = false, f.intra_only = true; }),
         "9/18/5 limited"},
        {"intra-only, profile 2: its own",
         with([](Vp9Frame& f) { f.key_frame = f.show_frame = false, f.intra_only = true, f.colour_space = 2; }),
         "9/18/1 limited"},
        // What says nothing: the vpcC's word stands.
        {"RGB in profile 2", with([](Vp9Frame& f) { f.colour_space = 7; }), "9/18/9 limited"},
        {"8-bit 4:2:0 in profile 1",
         with([](Vp9Frame& f) { f.profile = 1, f.colour_space = 2, f.full_range = true; }), "9/18/9 limited"},
        {"an inter frame", with([](Vp9Frame& f) { f.key_frame = false, f.colour_space = 2; }), "9/18/9 limited"},
        {"a frame marker of 3", [] {
             Bytes frame = test_support::vp9_frame({});
             frame[0] |= 0x40;
             return frame;
         }(), "9/18/9 limited"},
        {"cut in its colour", [] {
             Bytes frame = test_support::vp9_frame({});
             frame.resize(4);
             return frame;
         }(), "9/18/9 limited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colour_after(configured(VideoCodec::vp9, hlg_vpcc), c.frame), c.colour);
    }
    // Matroska's VP9 has no record: the frame says the matrix and range,
    // the Colour element the rest.
    EXPECT_EQ(colour_after(configured(VideoCodec::vp9, {}), test_support::vp9_frame({})), "2/2/9 limited");
}

// Units are passed over by their sizes, however large, unread; those that
// are read are read as far as the window holds them; a frame cut inside a
// unit keeps what the units before said; and the walk is bounded.
TEST(FirstFrame, TheWalkIsBoundedAndPassesOverWhatItNeedsNot) {
    const CodecConfiguration bt2020 =
        configured(VideoCodec::hevc, hvcc({hevc_sps_of(9, 14, 9), test_support::hevc_pps(0, 0)}));
    const Bytes filler = joined({{38 << 1, 1}, Bytes(200000, 0xFF)});  // FD_NUT
    CodecConfiguration read = bt2020;
    const int reads = read_frame(&read, access_unit({filler, filler, hevc_sei({{147, {18}}}), hevc_slice(0, 0)}));
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(read)), "9/18/9 limited");
    EXPECT_LE(reads, 4) << "a read to pass each large unit, one for the SEI";

    // A message after 5 KB of user data in the same SEI unit lies past the
    // window: it is not read.
    CodecConfiguration long_sei = bt2020;
    read_frame(&long_sei, access_unit({hevc_sei({{5, Bytes(5000, 0x41)}, {147, {18}}}), hevc_slice(0, 0)}));
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(long_sei)), "9/14/9 limited");

    // Cut inside the slice's unit: the SEI before it counts; inside the
    // SEI, nothing of it.
    const Bytes unit = access_unit({hevc_sei({{147, {18}}}), hevc_slice(0, 0)});
    for (std::size_t length = 0; length < unit.size(); ++length) {
        CodecConfiguration cut = bt2020;
        read_frame(&cut, Bytes(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(length)));
        const std::string colour = describe(ffmpeg_import::stream_colour(cut));
        EXPECT_TRUE(colour == "9/14/9 limited" || colour == "9/18/9 limited") << length << ": " << colour;
    }

    // 64 units at most: an SEI as the 65th is not reached.
    std::vector<Bytes> many(64, Bytes{35 << 1, 1, 0x50});
    Bytes frame;
    for (const Bytes& aud : many) frame = joined({frame, test_support::be(aud.size(), 4), aud});
    frame = joined({frame, access_unit({hevc_sei({{147, {18}}}), hevc_slice(0, 0)})});
    CodecConfiguration bounded = bt2020;
    read_frame(&bounded, frame);
    EXPECT_EQ(describe(ffmpeg_import::stream_colour(bounded)), "9/14/9 limited");
}

}  // namespace
