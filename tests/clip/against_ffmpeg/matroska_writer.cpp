// Matroska and WebM files with every element a case needs and nothing
// else: the header, the tracks (their Colour as the case says), a cover
// attachment and one cluster of SimpleBlocks in time order.
#include <cstring>

#include "tests/clip/against_ffmpeg/clip_layout.h"
#include "tests/clip/codecs/codec_records.h"

namespace clip_vs_ffmpeg {
namespace {

using test_support::be;
using test_support::joined;

// Encodes an EBML size as a vint: the shortest length whose value bits hold `size` without being
// all ones, which EBML reserves for an unknown size, with that length's marker bit set in the
// first byte. So 126 becomes the one byte 0xFE, while 127 takes two bytes, 0x40 0x7F.
Bytes size_vint(std::uint64_t size) {
    int length = 1;
    while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
    Bytes out = be(size, length);
    out[0] = static_cast<unsigned char>(out[0] | (0x80 >> (length - 1)));
    return out;
}

// An ID's bytes are written from its highest non-zero byte down, because Matroska IDs carry their
// own length marker: 0x55B1 gives two bytes and 0x1A45DFA3 gives four. The size follows as a vint.
Bytes element(std::uint32_t id, const Bytes& data) {
    Bytes id_bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) id_bytes.push_back(static_cast<unsigned char>(id >> shift));
    return joined({id_bytes, size_vint(data.size()), data});
}

// Uses the fewest big-endian bytes that hold the value, and at least one: 0 is a single zero byte,
// and 40000000 takes four.
Bytes uint_element(std::uint32_t id, std::uint64_t value) {
    int length = 1;
    while (length < 8 && (value >> (8 * length)) != 0) ++length;
    return element(id, be(value, length));
}

// Writes the double's IEEE 754 bits as eight big-endian bytes.
Bytes float_element(std::uint32_t id, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return element(id, be(bits, 8));
}

Bytes string_element(std::uint32_t id, const char* text) { return element(id, Bytes(text, text + std::strlen(text))); }

// Audio is always integer PCM, and any codec other than H.264, HEVC or AV1 is named VP9.
const char* codec_id(const Track& track) {
    if (track.audio) return "A_PCM/INT/LIT";
    switch (track.codec) {
        case VideoCodec::h264: return "V_MPEG4/ISO/AVC";
        case VideoCodec::hevc: return "V_MPEGH/ISO/HEVC";
        case VideoCodec::av1: return "V_AV1";
        default: return "V_VP9";
    }
}

// The code points go in whenever the track has a Colour, and the range only when it is known, as 2
// for full and 1 otherwise. Light level and mastering data go in whenever their brightness is
// non-zero, even without a Colour. The mastering chromaticities and the 0.005 minimum are fixed;
// only the peak comes from the track.
Bytes colour_element(const Track& track) {
    Bytes fields;
    if (track.colour) {
        const Colour& colour = *track.colour;
        fields = joined({uint_element(0x55B1, colour.matrix), uint_element(0x55BA, colour.transfer),
                         uint_element(0x55BB, colour.primaries)});
        if (colour.range != Colour::Range::unknown)
            fields = joined({fields, uint_element(0x55B9, colour.range == Colour::Range::full ? 2 : 1)});
    }
    if (track.brightness.max_content_light != 0)
        fields = joined({fields, uint_element(0x55BC, track.brightness.max_content_light), uint_element(0x55BD, 400)});
    if (track.brightness.mastering_peak != 0) {
        fields = joined({fields, element(0x55D0, joined({float_element(0x55D1, 0.708), float_element(0x55D2, 0.292),
                                                         float_element(0x55D3, 0.170), float_element(0x55D4, 0.797),
                                                         float_element(0x55D5, 0.131), float_element(0x55D6, 0.046),
                                                         float_element(0x55D7, 0.3127), float_element(0x55D8, 0.3290),
                                                         float_element(0x55D9, track.brightness.mastering_peak),
                                                         float_element(0x55DA, 0.005)}))});
    }
    // With no fields at all, the Colour element is left out rather than written empty.
    return fields.empty() ? Bytes{} : element(0x55B0, fields);
}

// Track number and UID are both the 1-based `number` that the blocks refer to. Lacing is off, and
// the codec record goes in as CodecPrivate only when there is one.
Bytes track_entry(const Track& track, int number) {
    Bytes entry = joined({uint_element(0xD7, static_cast<std::uint64_t>(number)),
                          uint_element(0x73C5, static_cast<std::uint64_t>(number)),
                          uint_element(0x83, track.audio ? 2 : 1), uint_element(0x88, track.default_track ? 1 : 0),
                          uint_element(0x9C, 0), string_element(0x86, codec_id(track))});
    if (!track.record.empty()) entry = joined({entry, element(0x63A2, track.record)});
    if (track.audio)
        return element(0xAE, joined({entry, element(0xE1, joined({float_element(0xB5, 8000.0), uint_element(0x9F, 1),
                                                                  uint_element(0x6264, 16)}))}));
    // A default duration of 40,000,000 ns is the 40 ms that write_matroska spaces video frames by.
    entry = joined({entry, uint_element(0x23E383, 40000000)});
    return element(0xAE,
                   joined({entry, element(0xE0, joined({uint_element(0xB0, static_cast<std::uint64_t>(track.width)),
                                                        uint_element(0xBA, static_cast<std::uint64_t>(track.height)),
                                                        colour_element(track)}))}));
}

// Writes the track number as a vint (one byte up to 126), then a two-byte timestamp relative to
// the cluster's 0, in milliseconds under the 1,000,000 ns scale. Then come the flags 0x80, which
// mark every block as a keyframe, and the whole frame.
Bytes simple_block(int number, int timestamp, const Bytes& frame) {
    return element(0xA3, joined({size_vint(static_cast<std::uint64_t>(number)),
                                 be(static_cast<std::uint64_t>(timestamp), 2),
                                 {0x80},
                                 frame}));
}

}  // namespace

// Every element, the Segment included, is built in memory and written with its known size, and the
// file has no seek head or cues. WebM and Matroska differ only in the doc type.
Bytes write_matroska(const ClipLayout& clip, bool webm) {
    const Bytes header = element(
        0x1A45DFA3,
        joined({uint_element(0x4286, 1), uint_element(0x42F7, 1), uint_element(0x42F2, 4), uint_element(0x42F3, 8),
                string_element(0x4282, webm ? "webm" : "matroska"), uint_element(0x4287, 4), uint_element(0x4285, 2)}));
    const Bytes info = element(
        0x1549A966, joined({uint_element(0x2AD7B1, 1000000), float_element(0x4489, 620.0),
                            string_element(0x4D80, "clip_vs_ffmpeg"), string_element(0x5741, "clip_vs_ffmpeg")}));
    Bytes entries;
    for (std::size_t i = 0; i < clip.tracks.size(); ++i)
        entries = joined({entries, track_entry(clip.tracks[i], static_cast<int>(i + 1))});
    Bytes attachments;
    if (!clip.cover_png.empty()) {
        attachments =
            element(0x1941A469,
                    element(0x61A7, joined({string_element(0x466E, "cover.png"), string_element(0x4660, "image/png"),
                                            element(0x465C, clip.cover_png), uint_element(0x46AE, 1)})));
    }
    // Audio plays alone for its first half second (20 blocks of 25 ms),
    // then the video tracks' frames follow 40 ms apart, interleaved.
    Bytes blocks;
    // Each audio track's blocks start at 0 and run 25 ms apart. With several audio tracks, their
    // runs follow one another rather than interleaving.
    bool audio = false;
    for (std::size_t i = 0; i < clip.tracks.size(); ++i) {
        if (!clip.tracks[i].audio) continue;
        audio = true;
        for (std::size_t b = 0; b < clip.tracks[i].samples.size(); ++b)
            blocks = joined(
                {blocks, simple_block(static_cast<int>(i + 1), static_cast<int>(25 * b), clip.tracks[i].samples[b])});
    }
    // Video starts at 500 ms whenever any audio track exists, whatever its length, and at 0
    // otherwise.
    const int video_start = audio ? 500 : 0;
    // Pass `frame` writes that frame of every video track that still has one, so tracks interleave
    // by index and a shorter track simply drops out. The loop ends at the first index that no
    // video track reaches, which is at once when there are no video tracks.
    for (std::size_t frame = 0;; ++frame) {
        bool any = false;
        for (std::size_t i = 0; i < clip.tracks.size(); ++i) {
            const Track& track = clip.tracks[i];
            if (track.audio || frame >= track.samples.size()) continue;
            any = true;
            blocks = joined({blocks, simple_block(static_cast<int>(i + 1), video_start + 40 * static_cast<int>(frame),
                                                  track.samples[frame])});
        }
        if (!any) break;
    }
    const Bytes cluster = element(0x1F43B675, joined({uint_element(0xE7, 0), blocks}));
    return joined({header, element(0x18538067, joined({info, element(0x1654AE6B, entries), attachments, cluster}))});
}

}  // namespace clip_vs_ffmpeg
