// MP4 and QuickTime files laid out as FFmpeg's muxer lays them (ftyp, mdat,
// then moov), each track one chunk, so that every box a case needs can be
// written as it asks.
#include <cassert>
#include <cstring>

#include "tests/clip/against_ffmpeg/clip_layout.h"
#include "tests/clip/codecs/codec_records.h"

namespace clip_vs_ffmpeg {
namespace {

using test_support::be;
using test_support::joined;

Bytes type_bytes(const char* type) { return Bytes(type, type + 4); }

// The 32-bit size counts the 8-byte header, so an empty payload gives a size of 8.
Bytes box(const char* type, const Bytes& payload) {
    return joined({be(payload.size() + 8, 4), type_bytes(type), payload});
}

Bytes full_box(const char* type, int version, std::uint32_t flags, const Bytes& payload) {
    return box(type, joined({be(static_cast<std::uint64_t>(version) << 24 | flags, 4), payload}));
}

// This is the identity matrix: 1.0 in 16.16 on the diagonal, and 1.0 in 2.30 as the last entry.
const Bytes kMatrix = joined({be(0x00010000, 4), be(0, 4), be(0, 4), be(0, 4), be(0x00010000, 4), be(0, 4), be(0, 4),
                              be(0, 4), be(0x40000000, 4)});
constexpr int kTimescale = 25;  // one tick a frame

// QuickTime's nclc holds only the three 16-bit code points. nclx adds a byte whose top bit is set
// for full range, so an unknown range is written as limited.
Bytes colour_box(const Colour& colour, bool quicktime) {
    const Bytes points = joined({be(colour.primaries, 2), be(colour.transfer, 2), be(colour.matrix, 2)});
    if (quicktime) return box("colr", joined({type_bytes("nclc"), points}));
    const bool full = colour.range == Colour::Range::full;
    return box("colr", joined({type_bytes("nclx"), points, {static_cast<unsigned char>(full ? 0x80 : 0)}}));
}

// vpcC (version 1): profile 0, level 1.0, 8 bits 4:2:0, the range and
// code points; no initialization data.
Bytes vpcc_box(const std::optional<Colour>& colour) {
    // Without a Colour, the default Colour's fields are written. The third byte packs bit depth 8
    // into its top four bits, chroma subsampling 1 into the next three, and the full-range flag
    // into the last bit. The final two zeros are the length of the empty initialization data.
    const Colour said = colour.value_or(Colour{});
    const bool full = said.range == Colour::Range::full;
    return full_box("vpcC", 1, 0,
                    {0, 10, static_cast<unsigned char>(8 << 4 | 1 << 1 | (full ? 1 : 0)), said.primaries, said.transfer,
                     said.matrix, 0, 0});
}

// VP9 carries its colour only in vpcC and gets no colr box. Other codecs get their record box
// (av1C for any codec that is not H.264 or HEVC), then a colr box only when the track has a
// Colour. clli and mdcv follow when their values are non-zero.
Bytes sample_entry(const Track& track, bool quicktime) {
    Bytes children;
    if (track.codec == VideoCodec::vp9) {
        children = vpcc_box(track.colour);
    } else {
        const char* record = track.codec == VideoCodec::h264   ? "avcC"
                             : track.codec == VideoCodec::hevc ? "hvcC"
                                                               : "av1C";
        children = box(record, track.record);
        if (track.colour) children = joined({children, colour_box(*track.colour, quicktime)});
    }
    if (track.brightness.max_content_light != 0)
        children = joined({children, box("clli", joined({be(track.brightness.max_content_light, 2), be(400, 2)}))});
    // mdcv counts luminance in units of 0.0001 cd/m2, so a 1000 cd/m2 peak is passed as
    // 10,000,000.
    if (track.brightness.mastering_peak != 0)
        children = joined({children, box("mdcv", test_support::mastering(track.brightness.mastering_peak * 10000))});
    Bytes name(32, 0);
    // In order: reserved bytes, data reference 1, width, height, 72 dpi both ways in 16.16, one
    // frame per sample, an empty compressor name, depth 24 and pre_defined -1.
    const Bytes fields = joined({Bytes(6, 0), be(1, 2), Bytes(16, 0), be(static_cast<std::uint64_t>(track.width), 2),
                                 be(static_cast<std::uint64_t>(track.height), 2), be(0x00480000, 4), be(0x00480000, 4),
                                 be(0, 4), be(1, 2), name, be(0x18, 2), be(0xFFFF, 2)});
    return box(track.sample_entry.c_str(), joined({fields, children}));
}

// One stts run gives every sample one tick, which is 40 ms at 25 ticks a second. Only sample 1 is
// listed as a sync sample. One stsc entry puts all samples in chunk 1. Sizes are listed one by one
// because the fixed size is 0.
Bytes sample_table(const Track& track, bool quicktime, std::uint64_t chunk_offset) {
    const std::uint64_t count = track.samples.size();
    Bytes sizes;
    for (const Bytes& sample : track.samples) sizes = joined({sizes, be(sample.size(), 4)});
    return box("stbl", joined({full_box("stsd", 0, 0, joined({be(1, 4), sample_entry(track, quicktime)})),
                               full_box("stts", 0, 0, joined({be(1, 4), be(count, 4), be(1, 4)})),
                               full_box("stss", 0, 0, joined({be(1, 4), be(1, 4)})),
                               full_box("stsc", 0, 0, joined({be(1, 4), be(1, 4), be(count, 4), be(1, 4)})),
                               full_box("stsz", 0, 0, joined({be(0, 4), be(count, 4), sizes})),
                               full_box("stco", 0, 0, joined({be(1, 4), be(chunk_offset, 4)}))}));
}

// QuickTime's hdlr names the component type mhlr and stores the name as a Pascal string, length
// byte first, so a name must stay under 256 bytes. MP4 leaves that word 0 and ends the name with a
// zero byte.
Bytes handler(const char* type, const char* name, bool quicktime) {
    Bytes text(name, name + std::strlen(name));
    if (quicktime)
        text.insert(text.begin(), static_cast<unsigned char>(text.size()));  // a Pascal string
    else
        text.push_back(0);
    return full_box("hdlr", 0, 0,
                    joined({quicktime ? type_bytes("mhlr") : be(0, 4), type_bytes(type), Bytes(12, 0), text}));
}

Bytes track_box(const Track& track, int id, int chapter_id, bool quicktime, std::uint64_t chunk_offset) {
    const std::uint64_t frames = track.samples.size();
    // Flags 3 make the default track enabled and in the movie; flags 2 put a track only in the
    // movie. The duration counts in the movie's 1000 ticks a second, 40 per frame, and width and
    // height are 16.16.
    const Bytes header = full_box(
        "tkhd", 0, track.default_track ? 3 : 2,
        joined({be(0, 4), be(0, 4), be(static_cast<std::uint64_t>(id), 4), be(0, 4), be(frames * 40, 4), Bytes(8, 0),
                be(0, 2), be(0, 2), be(0, 2), be(0, 2), kMatrix, be(static_cast<std::uint64_t>(track.width) << 16, 4),
                be(static_cast<std::uint64_t>(track.height) << 16, 4)}));
    Bytes reference;
    // Every other track points to the chapter image track with a chap reference when one exists; a
    // chapter_id of 0 means there is none.
    if (chapter_id > 0 && !track.chapter_image)
        reference = box("tref", box("chap", be(static_cast<std::uint64_t>(chapter_id), 4)));
    // At 25 ticks a second, the duration is simply the frame count.
    const Bytes media_header =
        full_box("mdhd", 0, 0, joined({be(0, 4), be(0, 4), be(kTimescale, 4), be(frames, 4), be(0x55C4, 2), be(0, 2)}));
    const Bytes media_information =
        box("minf", joined({full_box("vmhd", 0, 1, Bytes(8, 0)),
                            box("dinf", full_box("dref", 0, 0, joined({be(1, 4), full_box("url ", 0, 1, {})}))),
                            sample_table(track, quicktime, chunk_offset)}));
    return box(
        "trak",
        joined({header, reference,
                box("mdia", joined({media_header, handler("vide", "VideoHandler", quicktime), media_information}))}));
}

Bytes cover_box(const Bytes& png) {
    const Bytes data = box("data", joined({be(14, 4), be(0, 4), png}));  // 14: PNG
    const Bytes meta_handler =
        full_box("hdlr", 0, 0, joined({be(0, 4), type_bytes("mdir"), type_bytes("appl"), Bytes(8, 0), {0}}));
    return box("udta", full_box("meta", 0, 0, joined({meta_handler, box("ilst", box("covr", data))})));
}

}  // namespace

Bytes write_mp4(const ClipLayout& clip, bool quicktime) {
    const Bytes file_type = quicktime ? box("ftyp", joined({type_bytes("qt  "), be(0x200, 4), type_bytes("qt  ")}))
                                      : box("ftyp", joined({type_bytes("isom"), be(0x200, 4), type_bytes("isom"),
                                                            type_bytes("iso2"), type_bytes("mp41")}));
    Bytes media;
    std::vector<std::uint64_t> offsets;
    int chapter_id = 0;
    for (std::size_t i = 0; i < clip.tracks.size(); ++i) {
        const Track& track = clip.tracks[i];
        // Every track gets video's handler and media header, so audio tracks are ruled out.
        assert(!track.audio);
        // Track IDs are i+1; with several chapter image tracks, the last one's ID is the one
        // referenced.
        if (track.chapter_image) chapter_id = static_cast<int>(i + 1);
        // mdat follows ftyp, and after mdat's 8-byte header each track's samples lie back to back
        // from this offset as one chunk. moov comes last, so its size never moves these offsets.
        offsets.push_back(file_type.size() + 8 + media.size());
        for (const Bytes& sample : track.samples) media = joined({media, sample});
    }
    const std::uint64_t tracks = clip.tracks.size();
    // Movie timescale 1000, a fixed duration of 120, rate and volume 1.0, and a next track ID one
    // past the last track.
    Bytes movie = full_box("mvhd", 0, 0,
                           joined({be(0, 4), be(0, 4), be(1000, 4), be(120, 4), be(0x00010000, 4), be(0x0100, 2),
                                   Bytes(10, 0), kMatrix, Bytes(24, 0), be(tracks + 1, 4)}));
    for (std::size_t i = 0; i < clip.tracks.size(); ++i)
        movie = joined({movie, track_box(clip.tracks[i], static_cast<int>(i + 1), chapter_id, quicktime, offsets[i])});
    if (!clip.cover_png.empty()) movie = joined({movie, cover_box(clip.cover_png)});
    return joined({file_type, box("mdat", media), box("moov", movie)});
}

}  // namespace clip_vs_ffmpeg
