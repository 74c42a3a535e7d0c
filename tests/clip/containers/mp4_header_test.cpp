// What an MP4 or MOV header says of the video track a player shows and its
// colour: the first nclx or nclc colr box of that track's first sample
// entry, once every
// box on the way to it is whole, wherever the moov lies. The headers are
// written here by a tiny box writer, so each case reads as the boxes it
// holds. Every damaged, cut or hostile header must give the default colour,
// without a read outside the clip (each call gets a heap block of exactly
// its size, so AddressSanitizer sees any overread) and without allocating.
#include "importer/clip/containers/mp4_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/clip/codecs/codec_records.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/counting_clip.h"

namespace {

using ffmpeg_import::ClipBytes;
using ffmpeg_import::ClipSource;
using ffmpeg_import::Colour;
using Range = Colour::Range;
using Bytes = std::vector<unsigned char>;

// ---- A tiny box writer --------------------------------------------------

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes big_endian(std::uint64_t value, int bytes) {
    Bytes out(static_cast<std::size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value);
    return out;
}

Bytes u16(std::uint64_t value) { return big_endian(value, 2); }
Bytes u32(std::uint64_t value) { return big_endian(value, 4); }
Bytes u64(std::uint64_t value) { return big_endian(value, 8); }

// A box as writers write it: its 32-bit size, its type, its data.
Bytes box(std::string_view type, const Bytes& data) { return join({u32(8 + data.size()), text(type), data}); }

// The same with the size field given outright: 0 (up to the parent's end),
// or one that does not fit.
Bytes box_sized(std::uint32_t size, std::string_view type, const Bytes& data) {
    return join({u32(size), text(type), data});
}

// A box with a 64-bit size (size field 1): its own, or `largesize`.
Bytes large_box(std::string_view type, const Bytes& data) {
    return join({u32(1), text(type), u64(16 + data.size()), data});
}
Bytes large_box_sized(std::uint64_t largesize, std::string_view type, const Bytes& data) {
    return join({u32(1), text(type), u64(largesize), data});
}

// A written box, its 32-bit size then made `delta` larger or smaller.
Bytes resized(Bytes written, int delta) {
    const std::uint64_t size = (std::uint64_t{written[0]} << 24 | std::uint64_t{written[1]} << 16 |
                                std::uint64_t{written[2]} << 8 | written[3]) +
                               static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
    const Bytes field = u32(size);
    std::copy(field.begin(), field.end(), written.begin());
    return written;
}

// `levels` boxes of `type`, each the only child of the one before, around
// `innermost`: written at once, where wrapping one box at a time would copy
// the whole each time.
Bytes nested(std::string_view type, std::size_t levels, const Bytes& innermost) {
    Bytes all;
    for (std::size_t level = 0; level < levels; ++level) {
        const Bytes header = join({u32(8 * (levels - level) + innermost.size()), text(type)});
        all.insert(all.end(), header.begin(), header.end());
    }
    all.insert(all.end(), innermost.begin(), innermost.end());
    return all;
}

// ---- Fixtures -----------------------------------------------------------

Bytes ftyp() { return box("ftyp", join({text("isom"), u32(0x200), text("isomiso2avc1mp41")})); }
Bytes quicktime_ftyp() { return box("ftyp", join({text("qt  "), u32(0x200), text("qt  ")})); }
Bytes mdat(std::size_t bytes = 64) { return box("mdat", Bytes(bytes, 0x5A)); }

// The colr box: nclx with its range, QuickTime's nclc without, or another
// colour_type with its data.
Bytes nclx(int primaries, int transfer, int matrix, bool full = false) {
    return box("colr", join({text("nclx"), u16(primaries), u16(transfer), u16(matrix),
                             Bytes{static_cast<unsigned char>(full ? 0x80 : 0x00)}}));
}
Bytes nclc(int primaries, int transfer, int matrix) {
    return box("colr", join({text("nclc"), u16(primaries), u16(transfer), u16(matrix)}));
}
Bytes colr(std::string_view type, const Bytes& rest) { return box("colr", join({text(type), rest})); }
Bytes icc_profile() { return colr("prof", Bytes(48, 0x11)); }

// What codecs put beside the colr box in a sample entry.
// x264's own: an SPS whose VUI says no colour.
Bytes avcc() {
    test_support::H264Sps untagged;
    untagged.signal_type = false;
    return box("avcC", test_support::avcc_record(test_support::h264_sps(untagged)));
}
Bytes hvcc() { return box("hvcC", Bytes(23, 0x01)); }
Bytes vpcc() { return box("vpcC", join({u32(0x01000000), Bytes{0x00, 0x1F, 0x80, 0x09, 0x10, 0x09, 0x00, 0x00}})); }
Bytes av1c() { return box("av1C", Bytes{0x81, 0x00, 0x0C, 0x00}); }
Bytes pasp() { return box("pasp", join({u32(1), u32(1)})); }
Bytes btrt() { return box("btrt", join({u32(0), u32(80000), u32(80000)})); }
Bytes fiel() { return box("fiel", Bytes{0x01, 0x00}); }

// A VisualSampleEntry's 78 bytes before its children: data_reference_index
// 1, 64 x 64 pixels, 72 dpi, one frame a sample, depth 24.
Bytes visual_fields() {
    Bytes fields(78, 0);
    fields[7] = 1;
    fields[25] = 64;
    fields[27] = 64;
    fields[29] = 0x48;
    fields[33] = 0x48;
    fields[41] = 1;
    fields[75] = 0x18;
    fields[76] = 0xFF;
    fields[77] = 0xFF;
    return fields;
}

Bytes sample_entry(std::string_view type, std::initializer_list<Bytes> children) {
    return box(type, join({visual_fields(), join(children)}));
}
Bytes avc1(const Bytes& colr_boxes) { return sample_entry("avc1", {avcc(), colr_boxes, pasp(), btrt()}); }
Bytes mp4a() {
    return box("mp4a", join({Bytes(6, 0), u16(1), Bytes(8, 0), u16(2), u16(16), Bytes(4, 0), u32(48000u << 16)}));
}

// stsd: version and flags, the count of its entries, the entries.
Bytes stsd(std::initializer_list<Bytes> entries) {
    return box("stsd", join({u32(0), u32(entries.size()), join(entries)}));
}
// The sample tables that follow the description, as FFmpeg writes them.
Bytes sample_tables() {
    return join({box("stts", join({u32(0), u32(1), u32(3), u32(512)})),
                 box("stsc", join({u32(0), u32(1), u32(1), u32(3), u32(1)})),
                 box("stsz", join({u32(0), u32(0), u32(3), u32(900), u32(200), u32(150)})),
                 box("stco", join({u32(0), u32(1), u32(48)}))});
}
Bytes stbl(const Bytes& description) { return box("stbl", join({description, sample_tables()})); }
Bytes dinf() { return box("dinf", box("dref", join({u32(0), u32(1), box("url ", u32(1))}))); }
Bytes video_minf(const Bytes& stbl_box) {
    return box("minf", join({box("vmhd", join({u32(1), Bytes(8, 0)})), dinf(), stbl_box}));
}
Bytes audio_minf(const Bytes& stbl_box) { return box("minf", join({box("smhd", Bytes(8, 0)), dinf(), stbl_box})); }

// hdlr: version and flags, QuickTime's component type (none in MP4), the
// handler type, reserved bytes, a name.
// tkhd, version 0 or 1: its flags (1: the track is enabled) and
// track_ID, the rest zero.
Bytes tkhd(std::uint32_t flags, std::uint32_t id, int version = 0) {
    const Bytes times(version == 1 ? 16 : 8, 0);
    return box("tkhd", join({u32(static_cast<std::uint32_t>(version) << 24 | flags), times, u32(id),
                             Bytes(version == 1 ? 72 : 68, 0)}));
}
// A tref naming chapter tracks by their track_IDs.
Bytes chap_tref(std::initializer_list<std::uint32_t> ids) {
    Bytes list;
    for (const std::uint32_t id : ids) list = join({list, u32(id)});
    return box("tref", box("chap", list));
}
// A QuickTime timecode track's sample entry: its type is no video codec's.
Bytes tmcd_entry() { return box("tmcd", Bytes(26, 0)); }

Bytes hdlr(std::string_view handler, std::string_view component = std::string_view("\0\0\0\0", 4)) {
    return box("hdlr", join({u32(0), text(component), text(handler), Bytes(12, 0), text("Handler"), Bytes{0}}));
}
Bytes mdhd() { return box("mdhd", Bytes(24, 0)); }
Bytes mdia(std::initializer_list<Bytes> children) { return box("mdia", join({mdhd(), join(children)})); }
Bytes trak(const Bytes& mdia_box) {
    return box("trak", join({box("tkhd", Bytes(84, 0)), box("edts", box("elst", Bytes(16, 0))), mdia_box}));
}

Bytes video_trak(const Bytes& entry) { return trak(mdia({hdlr("vide"), video_minf(stbl(stsd({entry})))})); }
// The mdia of a video track of this sample entry.
Bytes hlg_minf_of(const Bytes& entry) { return mdia({hdlr("vide"), video_minf(stbl(stsd({entry})))}); }
// A trak with its own tkhd (and a tref, when given) around a handler and
// a sample entry.
Bytes trak_of(const Bytes& tkhd_box, std::string_view handler, const Bytes& entry, const Bytes& tref = {}) {
    return box("trak", join({tkhd_box, tref, mdia({hdlr(handler), video_minf(stbl(stsd({entry})))})}));
}
Bytes avc1_trak(const Bytes& colr_boxes) { return video_trak(avc1(colr_boxes)); }
Bytes audio_trak() { return trak(mdia({hdlr("soun"), audio_minf(stbl(stsd({mp4a()})))})); }

Bytes moov(std::initializer_list<Bytes> children) {
    return box("moov", join({box("mvhd", Bytes(100, 0)), join(children)}));
}

// The moov first, as with faststart, or after the media data, FFmpeg's
// default.
Bytes moov_first(const Bytes& moov_box) { return join({ftyp(), moov_box, mdat()}); }
Bytes moov_last(const Bytes& moov_box) { return join({ftyp(), box("free", {}), mdat(), moov_box}); }
Bytes clip_with(const Bytes& colr_boxes) { return moov_first(moov({avc1_trak(colr_boxes)})); }

// ---- Running a case -----------------------------------------------------

using test_support::CountingClip;

// A clip far larger than memory: the given parts at their offsets, zero
// bytes everywhere else, its reads counted.
class SparseClip final : public ClipSource {
public:
    SparseClip(std::uint64_t size, std::vector<std::pair<std::uint64_t, Bytes>> parts)
        : size_(size), parts_(std::move(parts)) {}
    std::uint64_t size() const noexcept override { return size_; }
    std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept override {
        ++reads;
        bytes_read += size;
        if (offset >= size_) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
        std::memset(into, 0, n);
        for (const auto& [at, bytes] : parts_) {
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min(at + bytes.size(), offset + n);
            if (from < to)
                std::memcpy(into + (from - offset), bytes.data() + (from - at), static_cast<std::size_t>(to - from));
        }
        return n;
    }
    int reads = 0;
    std::uint64_t bytes_read = 0;

private:
    std::uint64_t size_;
    std::vector<std::pair<std::uint64_t, Bytes>> parts_;
};

// Reads the source's header; nothing may be allocated by the call itself.
Colour read_colour(ClipSource& source) {
    const long before = test_support::total_allocations();
    ClipBytes clip(source);
    const Colour colour = ffmpeg_import::read_mp4_header(clip).colour;
    EXPECT_EQ(test_support::total_allocations(), before) << "the call allocated";
    return colour;
}

Colour read_colour(const Bytes& input) {
    CountingClip clip(input);
    return read_colour(clip);
}

Colour colour(int primaries, int transfer, int matrix, Range range) {
    Colour c;
    c.primaries = static_cast<std::uint8_t>(primaries);
    c.transfer = static_cast<std::uint8_t>(transfer);
    c.matrix = static_cast<std::uint8_t>(matrix);
    c.range = range;
    return c;
}

const Colour kNothing{};
const Colour kBt709 = colour(1, 1, 1, Range::limited);
const Colour kHlg = colour(9, 18, 9, Range::limited);
const Colour kPqFull = colour(9, 16, 9, Range::full);
const Colour kHlgOfNclc = colour(9, 18, 9, Range::unknown);

std::string describe(const Colour& c) {
    const char* range = c.range == Range::full ? "full" : c.range == Range::limited ? "limited" : "unknown";
    return std::to_string(c.primaries) + "/" + std::to_string(c.transfer) + "/" + std::to_string(c.matrix) + " " +
           range;
}

struct Case {
    const char* name;
    Bytes input;
    Colour colour;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(describe(read_colour(c.input)), describe(c.colour)) << c.name;
}

// ---- Tests --------------------------------------------------------------

TEST(Mp4Header, ColourOfTheFirstSampleEntry) {
    expect_cases({
        {"avc1, nclx BT.709", clip_with(nclx(1, 1, 1)), kBt709},
        {"avc1, nclx PQ, full range", clip_with(nclx(9, 16, 9, true)), kPqFull},
        {"avc1, nclc HLG (QuickTime)", join({quicktime_ftyp(), mdat(), moov({avc1_trak(nclc(9, 18, 9))})}), kHlgOfNclc},
        {"hvc1 after its hvcC", moov_first(moov({video_trak(sample_entry("hvc1", {hvcc(), nclx(9, 18, 9)}))})), kHlg},
        {"hev1 with nclc", moov_last(moov({video_trak(sample_entry("hev1", {hvcc(), nclc(9, 18, 9)}))})), kHlgOfNclc},
        // The stream's word wins: this vpcC says limited range.
        {"vp09 with vpcC", moov_first(moov({video_trak(sample_entry("vp09", {vpcc(), nclx(9, 16, 9, true)}))})),
         colour(9, 16, 9, Range::limited)},
        {"av01 with av1C", moov_first(moov({video_trak(sample_entry("av01", {av1c(), nclx(1, 1, 1)}))})), kBt709},
        {"apch (ProRes) with fiel, then nclc",
         join({quicktime_ftyp(), moov({video_trak(sample_entry("apch", {fiel(), pasp(), nclc(1, 1, 1)}))}), mdat()}),
         colour(1, 1, 1, Range::unknown)},
        {"an entry type never seen", moov_first(moov({video_trak(sample_entry("zzzz", {nclx(5, 6, 6)}))})),
         colour(5, 6, 6, Range::limited)},
        {"colr the entry's only child", moov_first(moov({video_trak(sample_entry("avc1", {nclx(9, 18, 9)}))})), kHlg},
        {"colr of size 0, the entry's last child",
         moov_first(moov({video_trak(sample_entry(
             "avc1", {avcc(), box_sized(0, "colr", join({text("nclx"), u16(9), u16(18), u16(9), Bytes{0}}))}))})),
         kHlg},
        {"nclx with bytes after its fields",
         clip_with(box("colr", join({text("nclx"), u16(1), u16(1), u16(1), Bytes{0, 0, 0}}))), kBt709},
        {"range byte 0x7F: the other bits are not the flag",
         clip_with(colr("nclx", join({u16(1), u16(1), u16(1), Bytes{0x7F}}))), kBt709},
        {"range byte 0x80 alone", clip_with(colr("nclx", join({u16(1), u16(1), u16(1), Bytes{0x80}}))),
         colour(1, 1, 1, Range::full)},
        {"code points 0 and 255 as written", clip_with(nclx(0, 255, 0)), colour(0, 255, 0, Range::limited)},
        {"primaries 256: unspecified", clip_with(nclx(256, 16, 9)), colour(2, 16, 9, Range::limited)},
        {"transfer 0x1012: unspecified, not 0x12", clip_with(nclx(9, 0x1012, 9)), colour(9, 2, 9, Range::limited)},
        {"matrix 0xFFFF: unspecified", clip_with(nclx(9, 18, 0xFFFF)), colour(9, 18, 2, Range::limited)},
        {"nclx 2/2/2 (FFmpeg's write_colr on an untagged clip)", clip_with(nclx(2, 2, 2)),
         colour(2, 2, 2, Range::limited)},
        {"no colr", clip_with({}), kNothing},
        // FFmpeg's MOV writer, as Avid's tools, ends a DNxHD entry with four
        // zero bytes; FFmpeg's reader passes over any tail shorter than a
        // box header.
        {"a DNxHR entry ending in 4 zero bytes",
         moov_last(moov({video_trak(sample_entry("AVdh", {fiel(), nclx(9, 18, 9), pasp(), Bytes(4, 0)}))})), kHlg},
        {"an entry ending in 7 bytes that are no box",
         moov_first(moov({video_trak(sample_entry("avc1", {avcc(), nclx(9, 18, 9), Bytes(7, 0x33)}))})), kHlg},
        {"a moov ending in 4 zero bytes", moov_first(box("moov", join({box("mvhd", Bytes(100, 0)),
                                                                       avc1_trak(nclx(9, 18, 9)), Bytes(4, 0)}))),
         kHlg},
    });
}

TEST(Mp4Header, ColrBoxesOfOtherTypesOrDamaged) {
    expect_cases({
        {"prof only", clip_with(icc_profile()), kNothing},
        {"rICC only", clip_with(colr("rICC", Bytes(24, 0x22))), kNothing},
        {"prof, then nclx", clip_with(join({icc_profile(), nclx(9, 18, 9)})), kHlg},
        {"a colour_type never seen, then nclx", clip_with(join({colr("abcd", Bytes(8, 0)), nclx(9, 18, 9)})), kHlg},
        // Which is meant? FFmpeg takes the last, ISO asks for the best first.
        {"nclx, then nclc: neither", clip_with(join({nclx(9, 16, 9, true), nclc(1, 1, 1)})), kNothing},
        {"nclc, then nclx: neither", clip_with(join({nclc(9, 18, 9), nclx(1, 1, 1, true)})), kNothing},
        {"two nclx: neither", clip_with(join({nclx(1, 1, 1), nclx(9, 16, 9, true)})), kNothing},
        {"two nclx alike: neither", clip_with(join({nclx(9, 18, 9), nclx(9, 18, 9)})), kNothing},
        {"nclx, then prof", clip_with(join({nclx(9, 18, 9), icc_profile()})), kHlg},
        {"nclx without its range byte", clip_with(colr("nclx", join({u16(9), u16(18), u16(9)}))), kNothing},
        {"nclc one byte short", clip_with(colr("nclc", join({u16(9), u16(18), Bytes{0}}))), kNothing},
        {"colr of 3 bytes", clip_with(box("colr", text("ncl"))), kNothing},
        {"colr of 3 bytes, then nclx", clip_with(join({box("colr", text("ncl")), nclx(9, 18, 9)})), kNothing},
        {"colr with no data", clip_with(box("colr", {})), kNothing},
        {"a short nclx before a whole one", clip_with(join({colr("nclx", u16(1)), nclx(9, 18, 9)})), kNothing},
        {"nclx inside the avcC",
         moov_first(moov({video_trak(sample_entry("avc1", {box("avcC", join({Bytes(8, 1), nclx(9, 18, 9)}))}))})),
         kNothing},
        {"nclx in the stsd, after the entry",
         moov_first(moov({trak(mdia({hdlr("vide"), video_minf(box("stbl", box("stsd", join({u32(0), u32(1), avc1({}),
                                                                                            nclx(9, 18, 9)}))))}))})),
         kNothing},
        {"nclx in the second sample entry only",
         moov_first(moov({trak(mdia({hdlr("vide"), video_minf(stbl(stsd({avc1({}), avc1(nclx(9, 18, 9))})))}))})),
         kNothing},
        {"nclx in the first of two sample entries",
         moov_first(
             moov({trak(mdia({hdlr("vide"), video_minf(stbl(stsd({avc1(nclx(9, 18, 9)), avc1(nclx(1, 1, 1))})))}))})),
         kHlg},
        {"nclx in the trak, not in the entry",
         moov_first(
             moov({box("trak", join({nclx(9, 18, 9), mdia({hdlr("vide"), video_minf(stbl(stsd({avc1({})})))})}))})),
         kNothing},
    });
}

TEST(Mp4Header, TheFirstVideoTrackDecides) {
    const Bytes hlg_trak = avc1_trak(nclx(9, 18, 9));
    const Bytes bt709_trak = avc1_trak(nclx(1, 1, 1));
    const Bytes hlg_minf = video_minf(stbl(stsd({avc1(nclx(9, 18, 9))})));
    expect_cases({
        {"an audio track, then video", moov_first(moov({audio_trak(), hlg_trak})), kHlg},
        {"two audio tracks around a video track", moov_last(moov({audio_trak(), hlg_trak, audio_trak()})), kHlg},
        {"audio only", moov_first(moov({audio_trak()})), kNothing},
        {"video with HLG, then video with BT.709", moov_first(moov({hlg_trak, bt709_trak})), kHlg},
        {"video without colr, then video with", moov_first(moov({avc1_trak({}), hlg_trak})), kNothing},
        {"video with prof only, then video with nclx", moov_first(moov({avc1_trak(icc_profile()), hlg_trak})),
         kNothing},
        {"QuickTime's media handler (mhlr) of video",
         join({quicktime_ftyp(), mdat(), moov({trak(mdia({hdlr("vide", "mhlr"), hlg_minf}))})}), kHlg},
        {"a timecode track first (tmcd)",
         moov_first(moov({trak(mdia({hdlr("tmcd", "mhlr"), video_minf(stbl(stsd({tmcd_entry()})))})), bt709_trak})),
         kBt709},
        {"handler text, a tx3g entry", moov_first(moov({trak(mdia({hdlr("text"), video_minf(stbl(stsd({box(
                                                                                  "tx3g", Bytes(40, 0))})))}))})),
         kNothing},
        // FFmpeg takes a video codec's entry for video under any handler
        // but soun.
        {"handler text, an avc1 entry", moov_first(moov({trak(mdia({hdlr("text"), hlg_minf}))})), kHlg},
        {"handler pict (an image sequence)", moov_first(moov({trak(mdia({hdlr("pict"), hlg_minf}))})), kHlg},
        {"handler VIDE", moov_first(moov({trak(mdia({hdlr("VIDE"), hlg_minf}))})), kHlg},
        {"handler auxv, then a vide track", moov_first(moov({trak(mdia({hdlr("auxv"), hlg_minf})), bt709_trak})),
         kHlg},
        {"handler soun, an avc1 entry", moov_first(moov({trak(mdia({hdlr("soun"), hlg_minf}))})), kNothing},
        {"vide as the component type, the handler soun",
         moov_first(moov({trak(mdia({hdlr("soun", "vide"), hlg_minf}))})), kNothing},
        {"vide only in the minf's data handler",
         moov_first(moov({trak(mdia({box("minf", join({hdlr("vide", "dhlr"), hlg_minf}))}))})), kNothing},
        {"hdlr after the minf", moov_first(moov({trak(mdia({hlg_minf, hdlr("vide")}))})), kHlg},
        {"a track with a box running past it before its mdia, then video",
         moov_first(moov({box("trak", resized(box("tkhd", Bytes(84, 0)), 200)), hlg_trak})), kNothing},
        {"hdlr one byte short, the byte after the moov an e",
         join({ftyp(),
               box("moov", join({box("mvhd", Bytes(100, 0)),
                                 box("trak", box("mdia", join({mdhd(), hlg_minf,
                                                               box("hdlr", join({u32(0), u32(0), text("vid")}))})))})),
               text("e")}),
         kNothing},
        {"a track without mdia, then video", moov_first(moov({box("trak", box("tkhd", Bytes(84, 0))), hlg_trak})),
         kHlg},
        {"a track without hdlr, an avc1 entry, then video", moov_first(moov({trak(mdia({hlg_minf})), bt709_trak})),
         kHlg},
        {"a track without hdlr, an entry of no video codec, then video",
         moov_first(moov({trak(mdia({video_minf(stbl(stsd({sample_entry("zzzz", {nclx(9, 18, 9)})})))})),
                          bt709_trak})),
         kBt709},
        {"a video track without minf", moov_first(moov({trak(mdia({hdlr("vide")})), bt709_trak})), kNothing},
        {"a video track without stsd",
         moov_first(moov({trak(mdia({hdlr("vide"), video_minf(box("stbl", sample_tables()))})), bt709_trak})),
         kNothing},
        {"hdlr shorter than its handler_type",
         moov_first(moov({trak(mdia({box("hdlr", join({u32(0), u32(0), text("vid")})), hlg_minf}))})), kNothing},
        {"a video track inside udta", moov_first(moov({box("udta", hlg_trak)})), kNothing},
        {"a video track beside the moov", join({ftyp(), hlg_trak, moov({audio_trak()})}), kNothing},
    });
}

// FFmpeg makes a stream of every trak, in order, and picks among its video
// streams by its own rules; the command then names the one a player shows,
// so the reader tells whether there is more than one. A damaged trak after
// the video track keeps its colour, and counts as more: the command then
// names the track whose colour it is.
TEST(Mp4Header, SeveralVideoTracksAreSeen) {
    const Bytes hlg_trak = avc1_trak(nclx(9, 18, 9));
    const Bytes bt709_trak = avc1_trak(nclx(1, 1, 1));
    const Bytes hlg_minf = video_minf(stbl(stsd({avc1(nclx(9, 18, 9))})));
    struct Layout {
        const char* name;
        Bytes input;
        bool several;
        Colour colour;
    };
    const Layout layouts[] = {
        {"one video track", moov_first(moov({hlg_trak})), false, kHlg},
        {"audio, video, audio", moov_last(moov({audio_trak(), hlg_trak, audio_trak()})), false, kHlg},
        {"HLG video, then BT.709 video", moov_first(moov({hlg_trak, bt709_trak})), true, kHlg},
        {"video, audio, video", moov_first(moov({bt709_trak, audio_trak(), hlg_trak})), true, kBt709},
        {"video without colr, then video", moov_first(moov({avc1_trak({}), hlg_trak})), true, kNothing},
        {"video, then a timecode track",
         moov_first(moov({hlg_trak, trak(mdia({hdlr("tmcd", "mhlr"), video_minf(stbl(stsd({tmcd_entry()})))}))})),
         false, kHlg},
        {"video, then an auxiliary video track (auxv)",
         moov_first(moov({hlg_trak, trak(mdia({hdlr("auxv"), hlg_minf}))})), true, kHlg},
        {"video, then a damaged track",
         moov_first(moov({hlg_trak, box("trak", resized(box("tkhd", Bytes(84, 0)), 200))})), true, kHlg},
        {"a damaged track, then video",
         moov_first(moov({box("trak", resized(box("tkhd", Bytes(84, 0)), 200)), hlg_trak})), false, kNothing},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CountingClip source(layout.input);
        ClipBytes clip(source);
        const ffmpeg_import::Mp4Facts facts = ffmpeg_import::read_mp4_header(clip);
        EXPECT_EQ(facts.several_video_tracks, layout.several);
        EXPECT_EQ(describe(facts.colour), describe(layout.colour));
    }
}

// The video track a player shows: the first enabled (tkhd flag 1, FFmpeg's
// default disposition) of the traks FFmpeg makes video streams of, else the
// first. A QuickTime chapter reference (tref/chap, the last such box read)
// makes the video track it names a chapter image: an attached picture, no
// stream of "V". The track's index among the rest is what the command
// names; its colour is the one read. Where the choice cannot be made with
// certainty, nothing is known.
TEST(Mp4Header, TheTrackShownIsTheFirstEnabledVideoStream) {
    const Bytes hlg = avc1(nclx(9, 18, 9));
    const Bytes bt709 = avc1(nclx(1, 1, 1));
    const Bytes pq = avc1(nclx(9, 16, 9, true));
    auto on = [](std::uint32_t id) { return tkhd(1, id); };
    auto off = [](std::uint32_t id) { return tkhd(0, id); };
    auto video = [](const Bytes& tkhd_box, const Bytes& entry, const Bytes& tref = {}) {
        return trak_of(tkhd_box, "vide", entry, tref);
    };
    auto tracks = [](std::initializer_list<Bytes> traks) { return moov_last(moov(traks)); };
    const Bytes enabled_audio = box("trak", join({on(1), mdia({hdlr("soun"), audio_minf(stbl(stsd({mp4a()})))})}));
    auto nine_video_tracks = [&](bool first_enabled, bool last_enabled) {
        Bytes all;
        for (std::uint32_t id = 1; id <= 9; ++id) {
            const bool enabled = (id == 1 && first_enabled) || (id == 9 && last_enabled);
            all = join({all, video(tkhd(enabled ? 1 : 0, id), id == 9 ? pq : hlg)});
        }
        return moov_last(box("moov", join({box("mvhd", Bytes(100, 0)), all})));
    };
    const Bytes long_chapter_list = box("tref", box("chap", Bytes(1028, 0)));
    struct Layout {
        const char* name;
        Bytes input;
        int stream;
        bool several;
        Colour colour;
    };
    const Layout layouts[] = {
        {"two disabled: the first", tracks({video(off(1), hlg), video(off(2), bt709)}), 0, true, kHlg},
        {"the second enabled", tracks({video(off(1), hlg), video(on(2), bt709)}), 1, true, kBt709},
        {"both enabled: the first", tracks({video(on(1), hlg), video(on(2), bt709)}), 0, true, kHlg},
        {"the third of three enabled", tracks({video(off(1), hlg), video(off(2), bt709), video(on(3), pq)}), 2, true,
         kPqFull},
        {"an enabled audio track first", tracks({enabled_audio, video(off(2), hlg), video(on(3), bt709)}), 1, true,
         kBt709},
        {"enabled in a version 1 tkhd", tracks({video(off(1), hlg), trak_of(tkhd(1, 2, 1), "vide", bt709)}), 1, true,
         kBt709},
        {"flags other than enabled", tracks({video(tkhd(6, 1), hlg), video(on(2), bt709)}), 1, true, kBt709},
        {"an auxiliary video track (auxv) first", tracks({trak_of(off(1), "auxv", hlg), video(on(2), bt709)}), 1,
         true, kBt709},
        {"an enabled timecode track first", tracks({trak_of(on(1), "tmcd", tmcd_entry()), video(off(2), hlg)}), 0,
         false, kHlg},
        {"an enabled chapter image after the video",
         tracks({video(off(1), hlg, chap_tref({2})), video(on(2), bt709)}), 0, false, kHlg},
        {"an enabled chapter image first", tracks({video(on(1), bt709), video(off(2), hlg, chap_tref({1}))}), 0,
         false, kHlg},
        {"a chapter image between two video tracks",
         tracks({video(off(1), hlg, chap_tref({2})), video(on(2), bt709), video(on(3), pq)}), 1, true, kPqFull},
        {"a chapter reference to no track", tracks({video(off(1), hlg, chap_tref({9})), video(on(2), bt709)}), 1,
         true, kBt709},
        {"the last chap box read counts",
         tracks({video(off(1), hlg, chap_tref({2})), video(on(2), bt709), video(off(3), pq, chap_tref({3}))}), 1,
         true, kBt709},
        {"a chapter reference to a trak without tkhd",
         tracks({box("trak", mdia({hdlr("vide"), video_minf(stbl(stsd({hlg})))})),
                 video(off(2), bt709, chap_tref({0xFFFFFFFF}))}),
         0, false, kBt709},
        {"a chapter reference to two tracks",
         tracks({video(on(1), hlg), video(on(2), bt709), video(off(3), pq, chap_tref({1, 2}))}), 0, false, kPqFull},
        {"a chapter reference to an audio track", tracks({enabled_audio, video(off(2), hlg, chap_tref({1}))}), 0,
         false, kHlg},
        {"nine video tracks, the first enabled", nine_video_tracks(true, false), 0, true, kHlg},
        {"nine video tracks, none enabled", nine_video_tracks(false, false), 0, true, kHlg},
        // Past those kept, the choice is not certain.
        {"nine video tracks, the ninth enabled", nine_video_tracks(false, true), 0, false, kNothing},
        {"every video track a chapter image", tracks({video(on(1), hlg, chap_tref({1}))}), 0, false, kNothing},
        {"a chapter list of 257 tracks", tracks({video(off(1), hlg, long_chapter_list), video(on(2), bt709)}), 0,
         false, kNothing},
        {"a tkhd too short for its track_ID", tracks({box("trak", join({box("tkhd", Bytes(15, 0)), hlg_minf_of(hlg)})),
                                                      video(on(2), bt709)}),
         0, false, kNothing},
        {"two tkhd in a trak", tracks({box("trak", join({on(1), on(1), hlg_minf_of(hlg)})), video(on(2), bt709)}), 0,
         false, kNothing},
        {"a damaged trak after the enabled video",
         tracks({video(off(1), hlg), video(on(2), bt709), box("trak", resized(on(3), 200))}), 1, true, kBt709},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CountingClip source(layout.input);
        const long before = test_support::total_allocations();
        ClipBytes clip(source);
        const ffmpeg_import::Mp4Facts facts = ffmpeg_import::read_mp4_header(clip);
        EXPECT_EQ(test_support::total_allocations(), before) << "the call allocated";
        EXPECT_EQ(facts.video_stream, layout.stream);
        EXPECT_EQ(facts.several_video_tracks, layout.several);
        EXPECT_EQ(describe(facts.colour), describe(layout.colour));
    }
}

TEST(Mp4Header, FileLayouts) {
    const Bytes hlg_moov = moov({avc1_trak(nclx(9, 18, 9))});
    const Bytes bt709_moov = moov({avc1_trak(nclx(1, 1, 1))});
    const Bytes wide = box("wide", {});
    expect_cases({
        {"ftyp, moov, mdat", moov_first(hlg_moov), kHlg},
        {"ftyp, free, mdat, moov", moov_last(hlg_moov), kHlg},
        {"ftyp, mdat of 64-bit size, moov", join({ftyp(), large_box("mdat", Bytes(3000, 0)), hlg_moov}), kHlg},
        {"a moov of 64-bit size",
         join({ftyp(), mdat(), large_box("moov", join({box("mvhd", Bytes(100, 0)), avc1_trak(nclx(9, 18, 9))}))}),
         kHlg},
        {"a moov of size 0, to the file's end",
         join({ftyp(), mdat(), box_sized(0, "moov", join({box("mvhd", Bytes(100, 0)), avc1_trak(nclx(9, 18, 9))}))}),
         kHlg},
        {"an mdat of size 0, to the file's end, before the moov", join({ftyp(), box_sized(0, "mdat", hlg_moov)}),
         kNothing},
        {"a moov inside the mdat", join({ftyp(), box("mdat", join({Bytes(32, 0), hlg_moov, Bytes(32, 0)}))}), kNothing},
        {"a moov inside the mdat, then the true one",
         join({ftyp(), box("mdat", join({Bytes(32, 0), bt709_moov})), hlg_moov}), kHlg},
        {"two moov boxes: the first", join({ftyp(), hlg_moov, bt709_moov}), kHlg},
        {"a moov without video, then one with", join({ftyp(), moov({audio_trak()}), hlg_moov}), kNothing},
        {"several boxes around the tracks",
         moov_first(box("moov", join({box("mvhd", Bytes(100, 0)), box("udta", Bytes(40, 1)), box("meta", Bytes(30, 2)),
                                      audio_trak(), avc1_trak(nclx(9, 18, 9)), box("udta", Bytes(10, 3))}))),
         kHlg},
        {"uuid, free and skip boxes before the moov",
         join({ftyp(), box("uuid", Bytes(40, 7)), box("free", Bytes(100, 0)), box("skip", {}), hlg_moov}), kHlg},
        // QuickTime files from before ftyp.
        {"QuickTime: moov first", join({hlg_moov, mdat()}), kHlg},
        {"QuickTime: mdat, then moov", join({mdat(), hlg_moov}), kHlg},
        {"QuickTime: wide, mdat, moov", join({wide, mdat(), hlg_moov}), kHlg},
        {"QuickTime: free, then moov", join({box("free", Bytes(8, 0)), hlg_moov}), kHlg},
        {"QuickTime: skip, then moov", join({box("skip", Bytes(8, 0)), hlg_moov}), kHlg},
        {"QuickTime: pnot and its preview, then moov",
         join({box("pnot", Bytes(12, 0)), box("PICT", Bytes(50, 9)), hlg_moov}), kHlg},
        // Files that do not begin as MP4 or MOV files do.
        {"first box uuid", join({box("uuid", Bytes(16, 0)), hlg_moov}), kNothing},
        {"first box meta (an image file)", join({box("meta", Bytes(16, 0)), hlg_moov}), kNothing},
        {"first box of type FTYP", join({box("FTYP", Bytes(16, 0)), hlg_moov}), kNothing},
        {"a byte before the ftyp", join({Bytes{0}, ftyp(), hlg_moov}), kNothing},
        {"first box trak", join({box("trak", {}), hlg_moov}), kNothing},
        {"a moov one byte in", join({Bytes{0}, hlg_moov}), kNothing},
        {"Matroska's EBML header", join({Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x84}, text("moov")}), kNothing},
        {"empty", {}, kNothing},
        {"ftyp alone", ftyp(), kNothing},
    });
}

// Sizes that do not fit, cut headers, boxes out of place or nested deeper
// than any file: nothing known.
TEST(Mp4Header, DamagedAndHostileBoxesSayNothing) {
    const Bytes hlg_colr = nclx(9, 18, 9);
    const Bytes hlg_entry = avc1(hlg_colr);
    const Bytes hlg_moov = moov({avc1_trak(hlg_colr)});
    const Bytes mvhd = box("mvhd", Bytes(100, 0));
    // A video track from its parts, so that one of them can be damaged.
    auto track = [&](const Bytes& stsd_box) { return trak(mdia({hdlr("vide"), video_minf(stbl(stsd_box))})); };
    auto file_of = [&](const Bytes& trak_box) { return moov_first(moov({trak_box})); };
    // Each box on the path one byte too large (running past its parent,
    // though not past the file: an mdat follows), or too small.
    const Bytes stsd_box = stsd({hlg_entry});
    expect_cases({
        {"moov running past the file", join({ftyp(), resized(hlg_moov, 1)}), kNothing},
        {"moov running 64 bytes past the file", join({ftyp(), resized(hlg_moov, 64)}), kNothing},
        {"mdat running past the file before the moov", join({ftyp(), resized(mdat(), 1), hlg_moov}), kNothing},
        {"trak past the moov", moov_first(box("moov", join({mvhd, resized(avc1_trak(hlg_colr), 1)}))), kNothing},
        {"mdia past the trak",
         file_of(box("trak",
                     join({box("tkhd", Bytes(84, 0)), resized(mdia({hdlr("vide"), video_minf(stbl(stsd_box))}), 1)}))),
         kNothing},
        {"hdlr past the mdia", file_of(trak(box("mdia", resized(hdlr("vide"), 1)))), kNothing},
        {"minf past the mdia", file_of(trak(box("mdia", join({hdlr("vide"), resized(video_minf(stbl(stsd_box)), 1)})))),
         kNothing},
        {"stbl past the minf", file_of(trak(mdia({hdlr("vide"), box("minf", resized(stbl(stsd_box), 1))}))), kNothing},
        {"stsd past the stbl", file_of(trak(mdia({hdlr("vide"), video_minf(box("stbl", resized(stsd_box, 1)))}))),
         kNothing},
        {"sample entry past the stsd", file_of(track(box("stsd", join({u32(0), u32(1), resized(hlg_entry, 1)})))),
         kNothing},
        // A child past the sample entry is cut at its end, as FFmpeg cuts it:
        // what it swallows is no box.
        {"avcC past the sample entry, the colr after it",
         file_of(track(stsd({sample_entry("avc1", {resized(avcc(), 1), hlg_colr})}))), kNothing},
        {"trak one byte small", moov_first(box("moov", join({mvhd, resized(avc1_trak(hlg_colr), -1)}))), kNothing},
        {"an audio trak one byte small before the video",
         moov_first(box("moov", join({mvhd, resized(audio_trak(), -1), avc1_trak(hlg_colr)}))), kNothing},
        {"sample entry one byte small, its colr last",
         file_of(track(box("stsd", join({u32(0), u32(1), resized(sample_entry("avc1", {avcc(), hlg_colr}), -1)})))),
         kNothing},
        // Sizes smaller than their header.
        {"moov of size 7", join({ftyp(), box_sized(7, "moov", {}), hlg_moov}), kNothing},
        {"a free box of size 4 before the moov", join({ftyp(), box_sized(4, "free", {}), hlg_moov}), kNothing},
        {"a size of 4, the moov where its type would be", join({ftyp(), u32(4), hlg_moov}), kNothing},
        {"a size of 4 in the sample entry, the colr where its type would be",
         file_of(track(stsd({sample_entry("avc1", {avcc(), u32(4), hlg_colr})}))), kNothing},
        {"ftyp of size 2", join({box_sized(2, "ftyp", {}), hlg_moov}), kNothing},
        {"a trak of size 7 before the video",
         moov_first(box("moov", join({mvhd, box_sized(7, "trak", {}), avc1_trak(hlg_colr)}))), kNothing},
        {"a box of size 1 in the sample entry before the colr",
         file_of(track(stsd({sample_entry("avc1", {box_sized(1, "btrt", {}), hlg_colr})}))), kNothing},
        // Size 0, up to the parent's end, where more follows.
        {"an audio trak of size 0 before the video",
         moov_first(box("moov", join({mvhd, box_sized(0, "trak", {}), avc1_trak(hlg_colr)}))), kNothing},
        {"an avcC of size 0 before the colr",
         file_of(track(stsd({sample_entry("avc1", {box_sized(0, "avcC", {}), hlg_colr})}))), kNothing},
        {"a free box of size 0 before the moov", join({ftyp(), box_sized(0, "free", {}), hlg_moov}), kNothing},
        // 64-bit sizes.
        {"largesize 8", join({ftyp(), large_box_sized(8, "mdat", {}), hlg_moov}), kNothing},
        {"largesize 15", join({ftyp(), large_box_sized(15, "mdat", {}), hlg_moov}), kNothing},
        {"largesize 16: an empty mdat", join({ftyp(), large_box_sized(16, "mdat", {}), hlg_moov}), kHlg},
        {"largesize one past the file", join({ftyp(), large_box_sized(16 + hlg_moov.size() + 1, "mdat", {}), hlg_moov}),
         kNothing},
        {"largesize 2^64 - 1", join({ftyp(), large_box_sized(~std::uint64_t{0}, "mdat", {}), hlg_moov}), kNothing},
        {"largesize 2^63", join({ftyp(), large_box_sized(std::uint64_t{1} << 63, "mdat", {}), hlg_moov}), kNothing},
        {"size 1 with its largesize cut by the file", join({ftyp(), u32(1), text("mdat"), Bytes{0, 0, 0}}), kNothing},
        {"size 1 with its largesize cut by the moov",
         join({ftyp(), box("moov", join({mvhd, u32(1), text("trak"), Bytes{0, 0}})), mdat()}), kNothing},
        {"a colr of 64-bit size",
         file_of(track(stsd({sample_entry(
             "avc1", {avcc(), large_box("colr", join({text("nclx"), u16(9), u16(18), u16(9), Bytes{0}}))})}))),
         kHlg},
        // The sample description.
        {"stsd with entry_count 0", file_of(track(box("stsd", join({u32(0), u32(0), hlg_entry})))), kNothing},
        {"stsd with no entry", file_of(track(box("stsd", join({u32(0), u32(1)})))), kNothing},
        {"stsd of 7 bytes", file_of(track(box("stsd", Bytes{0, 0, 0, 0, 0, 0, 1}))), kNothing},
        {"a sample entry of 77 bytes", file_of(track(stsd({box("avc1", Bytes(77, 0))}))), kNothing},
        {"a sample entry of 78 bytes: no children", file_of(track(stsd({box("avc1", visual_fields())}))), kNothing},
        {"a sample entry shorter than 78 bytes, a colr in its fields",
         file_of(track(stsd({box("avc1", join({Bytes(40, 0), hlg_colr}))}))), kNothing},
        {"a colr that straddles the 78 bytes", file_of(track(stsd({box("avc1", join({Bytes(70, 0), hlg_colr}))}))),
         kNothing},
        // Nesting deeper than any real file.
        {"a moov inside a moov", join({ftyp(), box("moov", hlg_moov)}), kNothing},
        {"a trak inside a trak", moov_first(moov({box("trak", avc1_trak(hlg_colr))})), kNothing},
        {"ten thousand moov boxes, one inside the other", join({ftyp(), nested("moov", 10'000, avc1_trak(hlg_colr))}),
         kNothing},
        {"ten thousand free boxes nested in the sample entry, the colr inside them",
         file_of(track(stsd({box("avc1", join({visual_fields(), nested("free", 10'000, hlg_colr)}))}))), kNothing},
        {"zero bytes as the moov's data", join({ftyp(), box("moov", Bytes(64, 0))}), kNothing},
        {"0xFF bytes as the sample entry's children",
         file_of(track(stsd({box("avc1", join({visual_fields(), Bytes(24, 0xFF)}))}))), kNothing},
    });
}

// A file cut by its end holds no certain answer: nothing known at every
// length short of the end of the moov (and of the colr in it), then the
// answer.
TEST(Mp4Header, CutAtEveryLengthGivesNothingUntilTheMoovIsWhole) {
    // The colr is the last byte of the file: every box on its path ends
    // there.
    const Bytes colr_last =
        join({ftyp(), mdat(300),
              moov({audio_trak(),
                    trak(mdia({hdlr("vide"),
                               box("minf", box("stbl", stsd({sample_entry("hvc1", {hvcc(), nclx(9, 18, 9)})})))}))})});
    const Bytes faststart = moov_first(moov({audio_trak(), avc1_trak(nclx(9, 16, 9, true))}));
    const std::size_t faststart_moov_end = faststart.size() - mdat().size();
    struct Layout {
        const char* name;
        Bytes whole;
        std::size_t settles_at;
        Colour colour;
    };
    const Layout layouts[] = {
        {"moov last, colr last", colr_last, colr_last.size(), kHlg},
        {"moov first, mdat after", faststart, faststart_moov_end, kPqFull},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        for (std::size_t length = 0; length <= layout.whole.size(); ++length) {
            const Bytes cut(layout.whole.begin(), layout.whole.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(describe(read_colour(cut)), describe(length < layout.settles_at ? kNothing : layout.colour))
                << "cut at " << length;
        }
    }
}

// The moov after media data far past 4 GiB, as phones write it: reached by
// jumping over the mdat by its 64-bit size, or over several mdat boxes of
// 32-bit sizes: a read for the file's start, one for each further mdat's
// header, one for the moov.
TEST(Mp4Header, MoovPastHugeMediaDataIsReadWithAFewReads) {
    const Bytes hlg_moov = moov({audio_trak(), avc1_trak(nclx(9, 18, 9))});
    const Bytes head = ftyp();
    const std::uint64_t five_gib = std::uint64_t{5} << 30;
    const Bytes large_mdat_header = join({u32(1), text("mdat"), u64(five_gib)});
    const std::uint64_t after_large_mdat = head.size() + five_gib;
    // Two mdat boxes of 32-bit sizes, the largest that fit: the moov lies
    // past 8 GiB, reached only if the offsets do not wrap at 4 GiB.
    const std::uint64_t largest_32_bit = 0xFFFFFFFF;
    const Bytes small_mdat_header = join({u32(largest_32_bit), text("mdat")});
    const std::uint64_t second_mdat = head.size() + largest_32_bit;
    const std::uint64_t after_two_mdats = second_mdat + largest_32_bit;
    struct Layout {
        const char* name;
        std::uint64_t size;
        std::vector<std::pair<std::uint64_t, Bytes>> parts;
        Colour colour;
        int reads;  // at most
    };
    const Layout layouts[] = {
        {"one mdat of 5 GiB, 64-bit size",
         after_large_mdat + hlg_moov.size(),
         {{0, join({head, large_mdat_header})}, {after_large_mdat, hlg_moov}},
         kHlg,
         2},
        {"two mdat boxes of 4 GiB - 1, 32-bit sizes",
         after_two_mdats + hlg_moov.size(),
         {{0, join({head, small_mdat_header})}, {second_mdat, small_mdat_header}, {after_two_mdats, hlg_moov}},
         kHlg,
         3},
        {"an mdat of 5 GiB, the file one byte shorter",
         after_large_mdat - 1,
         {{0, join({head, large_mdat_header})}},
         kNothing,
         1},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        SparseClip clip(layout.size, layout.parts);
        EXPECT_EQ(describe(read_colour(clip)), describe(layout.colour));
        EXPECT_LE(clip.reads, layout.reads);
        EXPECT_LE(clip.bytes_read, static_cast<std::uint64_t>(layout.reads) * ClipBytes::kWindowBytes);
    }
}

// However many boxes come first, the work and the reading are bounded: a
// step for each box header read, so that boxes enough to spend the steps
// leave nothing known though they lie within a few windows; and a read for
// each box a window past the last, so that boxes enough to spend the reads
// do the same. Fewer are walked through.
TEST(Mp4Header, WorkAndReadsAreBoundedHoweverManyBoxesComeFirst) {
    const Bytes hlg_trak = avc1_trak(nclx(9, 18, 9));
    const Bytes hlg_moov = moov({hlg_trak});
    auto repeated = [](const Bytes& part, int times) {
        Bytes all;
        for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Bytes empty_free = box("free", {});
    const Bytes window_free = box("free", Bytes(ClipBytes::kWindowBytes, 0));
    const Bytes empty_trak = box("trak", {});
    constexpr int kSteps = ClipBytes::kMaxSteps;
    constexpr int kReads = ClipBytes::kMaxReads;
    struct Layout {
        const char* name;
        Bytes input;
        Colour colour;
        bool reads_left;  // whether the steps ran out while reads were left
    };
    const Layout layouts[] = {
        {"as many free boxes as steps", join({ftyp(), repeated(empty_free, kSteps), hlg_moov}), kNothing, true},
        {"as many empty traks as steps", join({ftyp(), moov({repeated(empty_trak, kSteps), hlg_trak})}), kNothing,
         true},
        {"as many free boxes a window long as reads", join({ftyp(), repeated(window_free, kReads), hlg_moov}), kNothing,
         false},
        {"100 free boxes fewer than steps", join({ftyp(), repeated(empty_free, kSteps - 100), hlg_moov}), kHlg, true},
        {"100 empty traks fewer than steps", join({ftyp(), moov({repeated(empty_trak, kSteps - 100), hlg_trak})}), kHlg,
         true},
        {"2 free boxes a window long fewer than reads", join({ftyp(), repeated(window_free, kReads - 2), hlg_moov}),
         kHlg, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CountingClip clip(layout.input);
        EXPECT_EQ(describe(read_colour(clip)), describe(layout.colour));
        if (layout.reads_left) {
            EXPECT_LT(clip.reads, kReads);
        }
    }
}

// Broadcast and camera MOVs carry 8 to 16 audio tracks, often before the
// video, and each track's sample tables outgrow the window in a few
// seconds: passing a track costs a read, and each track passed grants
// one, up to 256. So 64 such tracks before the video are read through,
// and 300 leave nothing known, within kMaxReads + kMaxGrantedReads reads.
TEST(Mp4Header, ManyTracksBeforeTheVideoAreReadThrough) {
    // An audio track whose sample sizes fill 3 KiB, as 16 s of AAC do.
    const Bytes sizes = join({u32(0), u32(0), u32(768), Bytes(768 * 4, 0x01)});
    const Bytes large_audio_trak =
        trak(mdia({hdlr("soun"), audio_minf(box("stbl", join({stsd({mp4a()}), box("stsz", sizes)})))}));
    ASSERT_GT(large_audio_trak.size(), ClipBytes::kWindowBytes);
    auto tracks_then_video = [&](int tracks) {
        Bytes all;
        for (int i = 0; i < tracks; ++i) all.insert(all.end(), large_audio_trak.begin(), large_audio_trak.end());
        return moov_last(box("moov", join({box("mvhd", Bytes(100, 0)), all, avc1_trak(nclx(9, 18, 9))})));
    };
    for (const int tracks : {22, 64, 255}) {
        SCOPED_TRACE(tracks);
        CountingClip clip(tracks_then_video(tracks));
        EXPECT_EQ(describe(read_colour(clip)), describe(kHlg));
        EXPECT_LE(clip.reads, tracks + 8);
    }
    CountingClip too_many(tracks_then_video(300));
    EXPECT_EQ(describe(read_colour(too_many)), describe(kNothing));
    EXPECT_EQ(too_many.reads, ClipBytes::kMaxReads + ClipBytes::kMaxGrantedReads);
}

// ---- What the stream says --------------------------------------------------

// An HEVC sample entry with an hvcC of `sps` (and `sei`, when given), and
// the colr and brightness boxes given.
Bytes hvc1(const Bytes& sps, std::initializer_list<Bytes> boxes, const Bytes& sei = {}) {
    const Bytes vps = {32 << 1, 1, 0x0C, 0x01};
    const Bytes record = sei.empty() ? test_support::hvcc_record({{32, vps}, {33, sps}})
                                     : test_support::hvcc_record({{32, vps}, {33, sps}, {39, sei}});
    return sample_entry("hvc1", {box("hvcC", record), join(boxes)});
}
Bytes sps_of(int primaries, int transfer, int matrix, bool full = false, bool described = true) {
    test_support::HevcSps sps;
    sps.primaries = primaries;
    sps.transfer = transfer;
    sps.matrix = matrix;
    sps.full_range = full;
    sps.colour_description = described;
    return test_support::hevc_sps(sps);
}
Bytes clli(int max_cll) { return box("clli", join({u16(max_cll), u16(400)})); }
Bytes coll(int max_cll) { return box("CoLL", join({u32(0), u16(max_cll), u16(400)})); }
Bytes mdcv(std::uint32_t ten_thousandths) { return box("mdcv", test_support::mastering(ten_thousandths)); }
Bytes smdm(std::uint32_t two_hundred_fifty_sixths) {
    return box("SmDm", join({u32(0), Bytes(16, 0x11), u32(two_hundred_fifty_sixths), u32(0)}));
}

ffmpeg_import::Mp4Facts read_facts(const Bytes& input, int* reads = nullptr) {
    CountingClip source(input);
    ClipBytes clip(source);
    const ffmpeg_import::Mp4Facts facts = ffmpeg_import::read_mp4_header(clip);
    if (reads != nullptr) *reads = source.reads;
    return facts;
}

// The colour the frames carry: the stream's (the SPS's VUI) where it says
// it, code point by code point and the range, the colr box's where it does
// not; and the brightness: the hvcC's SEI where it says it, field by
// field, else clli/CoLL and mdcv/SmDm.
TEST(Mp4Header, TheStreamsOwnColourAndBrightness) {
    const Bytes pq_sei = test_support::sei_nal({{144, test_support::light_level(4000)},
                                                {137, test_support::mastering(40000000)}});
    struct Case {
        const char* name;
        Bytes entry;
        Colour colour;
        std::uint32_t max_cll, mastering;
    };
    const Case cases[] = {
        {"HLG in the SPS, no colr (FFmpeg before 4.3, x265 alone)", hvc1(sps_of(9, 18, 9), {}), kHlg, 0, 0},
        {"BT.709 in the SPS, HLG in colr: the stream's", hvc1(sps_of(1, 1, 1), {nclx(9, 18, 9)}),
         colour(1, 1, 1, Range::limited), 0, 0},
        {"transfer 2 in the SPS: colr's transfer", hvc1(sps_of(9, 2, 9), {nclx(9, 16, 9)}),
         colour(9, 16, 9, Range::limited), 0, 0},
        {"no colour description, a range: colr's code points", hvc1(sps_of(1, 1, 1, true, false), {nclc(9, 18, 9)}),
         colour(9, 18, 9, Range::full), 0, 0},
        {"avc1 with HLG in its SPS",
         sample_entry("avc1", {box("avcC", test_support::avcc_record(test_support::h264_sps({})))}), kHlg, 0, 0},
        {"av01 with PQ in its sequence header",
         sample_entry("av01", {box("av1C", test_support::av1_record(test_support::av1_sequence_header({})))}),
         colour(9, 16, 9, Range::limited), 0, 0},
        {"clli and mdcv", hvc1(sps_of(9, 16, 9), {clli(2000), mdcv(40000000)}), colour(9, 16, 9, Range::limited),
         2000, 4000},
        {"QuickTime's CoLL and SmDm", hvc1(sps_of(9, 16, 9), {coll(1500), smdm(3000 * 256)}),
         colour(9, 16, 9, Range::limited), 1500, 3000},
        {"the hvcC's SEI", hvc1(sps_of(9, 16, 9), {}, pq_sei), colour(9, 16, 9, Range::limited), 4000, 4000},
        {"the SEI over clli and mdcv, field by field: the frames' word",
         hvc1(sps_of(9, 16, 9), {clli(900), mdcv(10000000)},
              test_support::sei_nal({{144, test_support::light_level(4000)}})),
         colour(9, 16, 9, Range::limited), 4000, 1000},
        {"a clli too short", hvc1(sps_of(9, 16, 9), {box("clli", u16(2000))}), colour(9, 16, 9, Range::limited), 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ffmpeg_import::Mp4Facts facts = read_facts(moov_first(moov({video_trak(c.entry)})));
        EXPECT_EQ(describe(facts.colour), describe(c.colour));
        EXPECT_EQ(facts.brightness.max_content_light, c.max_cll);
        EXPECT_EQ(facts.brightness.mastering_peak, c.mastering);
    }
}

// A PQ clip's first sample says the peak its frames carry (mkvmerge and
// some muxers keep the SEI there only, and it outranks the boxes): that
// sample, where stco and stsz put it, is read once, its NAL units after
// their 4-byte sizes. Nothing is read for an HLG clip, whose peak is its
// own.
TEST(Mp4Header, APqClipsFirstSampleSaysItsBrightness) {
    const Bytes sei = test_support::sei_nal({{137, test_support::mastering(25000000)},
                                             {144, test_support::light_level(2500)}});
    const Bytes slice = {1 << 1, 1, 0xAF, 0x20};
    const Bytes sample = join({u32(sei.size()), sei, u32(slice.size()), slice});
    // The mdat lies 64 KiB after the moov: the sample costs a read of its own.
    auto clip_of = [&](const Bytes& entry, bool with_tables) {
        const Bytes tables = with_tables ? join({box("stco", join({u32(0), u32(1), u32(0)})),
                                                 box("stsz", join({u32(0), u32(0), u32(1), u32(sample.size())}))})
                                         : Bytes{};
        const Bytes trak_box =
            trak(mdia({hdlr("vide"), video_minf(box("stbl", join({stsd({entry}), tables})))}));
        Bytes head = join({ftyp(), moov({trak_box})});
        const std::size_t gap = 64 * 1024;
        const std::uint64_t sample_at = head.size() + gap + 8;
        // The chunk offset, now that it is known.
        const Bytes offset = u32(sample_at);
        const std::size_t stco_at = static_cast<std::size_t>(std::search(head.begin(), head.end(), std::begin("stco"),
                                                                          std::begin("stco") + 4) -
                                                              head.begin());
        if (with_tables) std::copy(offset.begin(), offset.end(), head.begin() + static_cast<std::ptrdiff_t>(stco_at + 12));
        return join({head, box("free", Bytes(gap - 8, 0)), box("mdat", sample)});
    };
    int reads = 0;
    const ffmpeg_import::Mp4Facts pq = read_facts(clip_of(hvc1(sps_of(9, 16, 9), {}), true), &reads);
    EXPECT_EQ(pq.brightness.max_content_light, 2500u);
    EXPECT_EQ(pq.brightness.mastering_peak, 2500u);
    EXPECT_EQ(reads, 2) << "the header, then the sample";
    int hlg_reads = 0;
    const ffmpeg_import::Mp4Facts hlg = read_facts(clip_of(hvc1(sps_of(9, 18, 9), {}), true), &hlg_reads);
    EXPECT_EQ(hlg.brightness.max_content_light, 0u) << "HLG's peak is its own: no sample read";
    EXPECT_EQ(hlg_reads, 1);
    // The frame's word outranks the container's, field by field: its
    // sample is read whatever the container says.
    int told_reads = 0;
    const ffmpeg_import::Mp4Facts told =
        read_facts(clip_of(hvc1(sps_of(9, 16, 9), {clli(1000), mdcv(40000000)}), true), &told_reads);
    EXPECT_EQ(told_reads, 2);
    EXPECT_EQ(told.brightness.max_content_light, 2500u);
    EXPECT_EQ(told.brightness.mastering_peak, 2500u);
    EXPECT_EQ(read_facts(clip_of(hvc1(sps_of(9, 16, 9), {}), false)).brightness.max_content_light, 0u)
        << "no tables to find the sample by";
}

// A sample entry's children as FFmpeg reads them: a child smaller than its
// header ends them, and one that runs past the entry is cut at its end;
// what came before the bad child keeps its word (the colr, the stream's
// own configuration, the brightness), what it swallows or follows says
// nothing. Clips of these kinds, made from a real one, give ffprobe the
// colour the reader gives (tests/fuzz/mp4_header_seeds.sh).
TEST(Mp4Header, ABadChildOfTheSampleEntryKeepsWhatCameBefore) {
    const Bytes hlg_colr = nclx(9, 18, 9);
    auto entry_file = [](std::initializer_list<Bytes> children) {
        return moov_first(moov({video_trak(sample_entry("avc1", children))}));
    };
    // A child of `size` bytes (its size field), with `data` after its type.
    auto child_sized = [](std::uint32_t size, const Bytes& data) { return join({u32(size), text("pasp"), data}); };
    struct Case {
        const char* name;
        Bytes input;
        Colour colour;
        std::uint32_t max_cll;
    };
    const Case cases[] = {
        {"a box of size 4 after the colr", entry_file({avcc(), hlg_colr, child_sized(4, u64(1)), btrt()}), kHlg, 0},
        {"a box of size 7 after the colr", entry_file({avcc(), hlg_colr, child_sized(7, u64(1))}), kHlg, 0},
        {"a box running past the entry after the colr", entry_file({avcc(), hlg_colr, child_sized(1000, u64(1))}),
         kHlg, 0},
        {"a box of size 1 after the colr, no room for its largesize",
         entry_file({avcc(), hlg_colr, child_sized(1, Bytes(4, 0))}), kHlg, 0},
        {"a box of size 1 after the colr, its largesize 15",
         entry_file({avcc(), hlg_colr, child_sized(1, u64(15)), btrt()}), kHlg, 0},
        {"a box of size 1 after the colr, its largesize past the entry",
         entry_file({avcc(), hlg_colr, child_sized(1, u64(std::uint64_t{1} << 40))}), kHlg, 0},
        {"the colr itself past the entry, whole", entry_file({avcc(), resized(hlg_colr, 30)}), kHlg, 0},
        {"the clli before the bad box kept",
         entry_file({avcc(), hlg_colr, box("clli", join({u16(1200), u16(400)})), child_sized(4, {})}), kHlg, 1200},
        {"the clli after the bad box lost",
         entry_file({avcc(), hlg_colr, child_sized(4, {}), box("clli", join({u16(1200), u16(400)}))}), kHlg, 0},
        // What the bad box hides is no box.
        {"a box of size 4 before the colr", entry_file({avcc(), child_sized(4, {}), hlg_colr}), kNothing, 0},
        {"a box running past the entry before the colr", entry_file({avcc(), child_sized(1000, {}), hlg_colr}),
         kNothing, 0},
        {"a box of largesize 8 before the colr: up to the entry's end",
         entry_file({avcc(), child_sized(1, u64(8)), hlg_colr}), kNothing, 0},
        {"a box of largesize 16 before the colr: empty", entry_file({avcc(), child_sized(1, u64(16)), hlg_colr}), kHlg,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ffmpeg_import::Mp4Facts facts = read_facts(c.input);
        EXPECT_EQ(describe(facts.colour), describe(c.colour));
        EXPECT_EQ(facts.brightness.max_content_light, c.max_cll);
    }
    // The HEVC stream's own word, then a bad box: the stream still speaks.
    const Bytes pq_entry = hvc1(sps_of(9, 16, 9), {child_sized(4, {}), nclx(1, 1, 1)});
    EXPECT_EQ(describe(read_facts(moov_first(moov({video_trak(pq_entry)}))).colour),
              describe(colour(9, 16, 9, Range::limited)));
}

// A video track whose first sample, `sample`, lies 64 KiB past the moov
// (a read of its own), where stco and stsz say.
Bytes with_first_sample(const Bytes& entry, const Bytes& sample) {
    const std::size_t gap = 64 * 1024;
    auto head_of = [&](std::uint64_t sample_at) {
        const Bytes tables = join({box("stco", join({u32(0), u32(1), u32(sample_at)})),
                                   box("stsz", join({u32(0), u32(0), u32(1), u32(sample.size())}))});
        return join({ftyp(), moov({trak(mdia({hdlr("vide"), video_minf(box("stbl", join({stsd({entry}), tables})))}))})});
    };
    const Bytes head = head_of(0);
    return join({head_of(head.size() + gap + 8), box("free", Bytes(gap - 8, 0)), box("mdat", sample)});
}

Bytes hevc_entry(const char* type, std::initializer_list<Bytes> units, std::initializer_list<Bytes> boxes = {}) {
    Bytes record = test_support::hvcc_record({});
    record.back() = static_cast<unsigned char>(units.size());
    for (const Bytes& unit : units)
        record = join({record, {static_cast<unsigned char>(0x80 | ((unit[0] >> 1) & 0x3F)), 0, 1}, u16(unit.size()), unit});
    return sample_entry(type, {box("hvcC", record), join(boxes)});
}

// Where the record leaves the first frame's colour or peak unknown, the
// first sample says it, and that costs one read; the sample is read
// nowhere else. Its word is the frames': the SPS its first slice's PPS
// names among several in the hvcC, its own parameter sets (hev1, avc3), an
// av1C without configOBUs, the alternative transfer SEI, VP9's frame
// header, AV1's metadata OBUs and H.264's SEI.
TEST(Mp4Header, TheFirstSampleSaysWhatTheRecordLeavesUnknown) {
    using test_support::access_unit;
    using test_support::hevc_pps;
    using test_support::hevc_slice;
    using test_support::obu;
    using test_support::sei_nal;
    test_support::HevcSps bt709;
    bt709.primaries = bt709.transfer = bt709.matrix = 1;
    test_support::HevcSps pq_1;
    pq_1.id = 1;
    test_support::HevcSps no_signal_type;
    no_signal_type.signal_type = false;
    test_support::H264Sps h264_bt2020;
    h264_bt2020.transfer = 14;
    test_support::Av1Header av1_hlg;
    av1_hlg.transfer = 18;
    const Bytes vps = {32 << 1, 1, 0x0C, 0x01};
    const Bytes two_sps = hevc_entry("hvc1", {vps, test_support::hevc_sps(bt709), test_support::hevc_sps(pq_1),
                                              hevc_pps(0, 1), hevc_pps(1, 0)});
    struct Case {
        const char* name;
        Bytes entry;
        Bytes sample;
        Colour colour;
        std::uint32_t max_cll, mastering;
        int reads;
    };
    const Case cases[] = {
        {"two SPSs, the slice's PPS names the PQ one", two_sps, access_unit({hevc_slice(0)}),
         colour(9, 16, 9, Range::limited), 0, 0, 2},
        {"two SPSs, the slice's PPS names the BT.709 one", two_sps, access_unit({hevc_slice(1)}),
         colour(1, 1, 1, Range::limited), 0, 0, 2},
        {"two SPSs, the slice past the first unit", two_sps,
         access_unit({{35 << 1, 1, 0x50}, sei_nal({{5, Bytes(3000, 0x41)}}), hevc_slice(1)}),
         colour(1, 1, 1, Range::limited), 0, 0, 3},
        {"two SPSs, an empty first sample: no word", two_sps, {}, kNothing, 0, 0, 1},
        {"hev1, its SPS in the sample: BT.709 where colr says PQ",
         hevc_entry("hev1", {}, {nclx(9, 16, 9)}),
         access_unit({vps, test_support::hevc_sps(bt709), hevc_pps(0, 0), hevc_slice(0)}),
         colour(1, 1, 1, Range::limited), 0, 0, 2},
        {"avc3, its SPS in the sample",
         sample_entry("avc3", {box("avcC", test_support::avcc_of({}, {}))}),
         access_unit({test_support::h264_sps({}), test_support::h264_pps(0, 0), test_support::h264_slice(0)}),
         kHlg, 0, 0, 2},
        {"HEVC, BT.2020 in the VUI, HLG preferred by the SEI",
         hevc_entry("hvc1", {vps, sps_of(9, 14, 9), hevc_pps(0, 0)}),
         access_unit({sei_nal({{147, {18}}}), hevc_slice(0)}), kHlg, 0, 0, 2},
        {"H.264, BT.2020 in the VUI, HLG preferred by the SEI",
         sample_entry("avc1", {box("avcC", test_support::avcc_of({test_support::h264_sps(h264_bt2020)},
                                                                  {test_support::h264_pps(0, 0)}))}),
         access_unit({test_support::h264_sei_nal({{147, {18}}}), test_support::h264_slice(0)}), kHlg, 0, 0, 2},
        {"HEVC without a signal type: limited, whatever colr says",
         hevc_entry("hvc1", {vps, test_support::hevc_sps(no_signal_type)}, {nclx(1, 1, 1, true)}), {},
         colour(1, 1, 1, Range::limited), 0, 0, 1},
        {"H.264 PQ: the SEI of its first sample",
         sample_entry("avc1", {box("avcC", test_support::avcc_of({[] {
                                   test_support::H264Sps pq;
                                   pq.transfer = 16;
                                   return test_support::h264_sps(pq);
                               }()}, {}))}),
         access_unit({test_support::h264_sei_nal({{144, test_support::light_level(3300)}}),
                      test_support::h264_slice(0)}),
         colour(9, 16, 9, Range::limited), 3300, 0, 2},
        {"av01 without configOBUs: the sample's sequence header",
         sample_entry("av01", {box("av1C", Bytes{0x81, 0x08, 0x0C, 0x00})}),
         join({obu(1, test_support::av1_sequence_header(av1_hlg)), obu(6, Bytes(40, 0x21))}), kHlg, 0, 0, 2},
        {"av01 PQ: the sample's metadata OBUs",
         sample_entry("av01", {box("av1C", test_support::av1_record(test_support::av1_sequence_header({}))),
                               clli(1000)}),
         join({obu(5, test_support::av1_light_level(4000)), obu(5, test_support::av1_mastering(4000 * 256)),
               obu(6, Bytes(40, 0x21))}),
         colour(9, 16, 9, Range::limited), 4000, 4000, 2},
        {"vp09 HLG: the key frame's BT.709 matrix, full range",
         sample_entry("vp09", {box("vpcC", Bytes{1, 0, 0, 0, 2, 10, 0xA2, 9, 18, 9, 0, 0})}),
         [] {
             test_support::Vp9Frame frame;
             frame.colour_space = 2, frame.full_range = true;
             return test_support::vp9_frame(frame);
         }(),
         colour(9, 18, 1, Range::full), 0, 0, 2},
        {"vp09 BT.709, full range: the key frame's BT.2020 matrix, limited",
         sample_entry("vp09", {box("vpcC", Bytes{1, 0, 0, 0, 0, 10, 0x83, 1, 1, 1, 0, 0})}), test_support::vp9_frame({}),
         colour(1, 1, 9, Range::limited), 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        const ffmpeg_import::Mp4Facts facts = read_facts(with_first_sample(c.entry, c.sample), &reads);
        EXPECT_EQ(describe(facts.colour), describe(c.colour));
        EXPECT_EQ(facts.brightness.max_content_light, c.max_cll);
        EXPECT_EQ(facts.brightness.mastering_peak, c.mastering);
        EXPECT_EQ(reads, c.reads);
    }
}

}  // namespace
