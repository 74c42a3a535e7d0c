// What a clip's header tells: a GIF signature, and VP8/VP9 alpha in the
// video track a player shows of a Matroska/WebM file once its whole Tracks
// element has been read, wherever it lies. The headers are written here by a tiny
// EBML writer, so each case reads as the elements it holds. Every damaged,
// cut or hostile header must give none, without a read outside the clip
// (each call gets a heap block of exactly its size, so AddressSanitizer
// sees any overread) and without allocating.
#include "importer/clip/inspect_clip.h"

#include <gtest/gtest.h>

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

using ffmpeg_import::AlphaCodec;
using ffmpeg_import::ClipBytes;
using ffmpeg_import::ClipFacts;
using Bytes = std::vector<unsigned char>;

// Matroska element IDs, as written.
constexpr std::uint32_t kEbml = 0x1A45DFA3;
// The IDs keep their leading width-marker bits, so id_bytes writes them exactly as they stand:
// kSegment becomes the four bytes 18 53 80 67, and kVoid the single byte EC.
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kDocTypeVersion = 0x4287;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint32_t kCrc32 = 0xBF;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kAlphaMode = 0x53C0;
constexpr std::uint32_t kColour = 0x55B0;
constexpr std::uint32_t kMatrixCoefficients = 0x55B1;
constexpr std::uint32_t kRange = 0x55B9;
constexpr std::uint32_t kTransferCharacteristics = 0x55BA;
constexpr std::uint32_t kPrimaries = 0x55BB;
constexpr std::uint32_t kTags = 0x1254C367;
constexpr std::uint32_t kAttachments = 0x1941A469;
constexpr std::uint32_t kCues = 0x1C53BB6B;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kTimestamp = 0xE7;
constexpr std::uint32_t kCodecPrivate = 0x63A2;
constexpr std::uint32_t kMaxCll = 0x55BC;
constexpr std::uint32_t kMasteringMetadata = 0x55D0;
constexpr std::uint32_t kLuminanceMax = 0x55D9;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kBlockGroup = 0xA0;
constexpr std::uint32_t kBlock = 0xA1;

// TrackType values that the fixtures write; track_entry adds a Video element only for kVideoType,
// so an audio entry carries no AlphaMode at all.
constexpr std::uint64_t kVideoType = 1;
constexpr std::uint64_t kAudioType = 2;
// A sentinel for track_entry that leaves the AlphaMode element out entirely; any value of 0 or
// more, 0 included, is written as an AlphaMode.
constexpr int kNoAlphaMode = -1;

// ---- A tiny EBML writer -------------------------------------------------

Bytes join(std::initializer_list<Bytes> parts) {
    // Appends each part in the order given; an empty part adds nothing, which is how optional
    // children are left out.
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Copies the view's bytes with no terminator added; NULs inside the view are kept, which the
// "webm\0\0" and "we\0bm" cases rely on.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An ID as written, its marker included: its bytes without leading zeros.
Bytes id_bytes(std::uint32_t id) {
    // Scans the four bytes from high to low and starts writing at the first nonzero one. So 0x4282
    // gives 42 82, and 0x1A45DFA3 gives all four bytes. An ID of 0 would give no bytes.
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!out.empty() || (id >> shift) != 0) out.push_back(static_cast<unsigned char>(id >> shift));
    return out;
}

// A size as a VINT of `width` bytes (1 to 8); 0 for the fewest that hold it.
Bytes size_vint(std::uint64_t size, int width = 0) {
    // Picks the narrowest width whose all-ones value 2^(7w)-1 is still above the size, because
    // that value is reserved for the unknown size. A size of 126 fits one byte as FE. A size of
    // 127 equals 2^7-1, so it takes two bytes, 40 7F. Sizes of 2^56-1 or more stop at eight bytes.
    if (width == 0)
        for (width = 1; width < 8 && size >= (std::uint64_t{1} << (7 * width)) - 1;) ++width;
    Bytes out(static_cast<std::size_t>(width));
    // Writes the size big-endian into the chosen width; bits that do not fit in it are dropped.
    for (int i = width - 1; i >= 0; --i, size >>= 8)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(size);
    // Sets the marker bit that gives the width: 0x80 for one byte, 0x10 for four, 0x01 for eight.
    // For example, 1'000'000 in four bytes is 00 0F 42 40, and the marker makes it 10 0F 42 40.
    out[0] |= static_cast<unsigned char>(0x80u >> (width - 1));
    return out;
}

// The unknown size: every value bit 1.
Bytes unknown_size(int width = 8) { return size_vint((std::uint64_t{1} << (7 * width)) - 1, width); }

// With size_width 0 the size takes the fewest bytes; forcing 8 gives the eight-byte sizes that the
// "every size VINT 8 bytes wide" case writes.
Bytes element(std::uint32_t id, const Bytes& data, int size_width = 0) {
    return join({id_bytes(id), size_vint(data.size(), size_width), data});
}

// The reader cannot learn where such an element ends from its header; only what follows its data
// can tell.
Bytes unknown_size_element(std::uint32_t id, const Bytes& data, int width = 8) {
    return join({id_bytes(id), unknown_size(width), data});
}

// `data` and then a Void that fills it up to `bytes` (at most 126 more).
Bytes filled_to(const Bytes& data, std::size_t bytes) {
    // The 2 subtracted covers the Void's own one-byte ID and one-byte size. That holds only while
    // the Void's data is at most 126 bytes, since 127 needs a two-byte size. It also needs bytes
    // of at least data.size()+2. For example, filled_to({}, 127) is a Void of 125 zeros, 127 bytes
    // in all.
    return join({data, element(kVoid, Bytes(bytes - data.size() - 2, 0))});
}

Bytes uint_element(std::uint32_t id, std::uint64_t value, int bytes = 1) {
    // Big-endian in exactly `bytes` bytes, with leading zeros: TimestampScale 1'000'000 in three
    // bytes is 0F 42 40. A width of 9 gives a leading zero byte and an integer longer than eight
    // bytes, which the damaged cases use.
    Bytes data(static_cast<std::size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value);
    return element(id, data);
}

// The string goes in as is, with no terminator, so the data size is the string's length.
Bytes string_element(std::uint32_t id, std::string_view s) { return element(id, text(s)); }

// ---- Fixtures -----------------------------------------------------------

Bytes ebml_header(std::string_view doc_type = "webm") {
    // The DocType is written as given, so the damaged cases can pass "mp4", "web" or strings
    // holding NULs; DocTypeVersion is always 4.
    return element(kEbml, join({string_element(kDocType, doc_type), uint_element(kDocTypeVersion, 4)}));
}

// A TrackEntry of these children, in this order.
Bytes entry(std::initializer_list<Bytes> children) { return element(kTrackEntry, join(children)); }

// A TrackEntry; a null codec leaves out the CodecID, kNoAlphaMode the AlphaMode.
Bytes track_entry(std::uint64_t type, const char* codec, int alpha_mode = kNoAlphaMode) {
    // PixelWidth 64 keeps the Video element from being empty when no AlphaMode is asked for.
    Bytes video = uint_element(kPixelWidth, 64);
    if (alpha_mode != kNoAlphaMode)
        video = join({video, uint_element(kAlphaMode, static_cast<std::uint64_t>(alpha_mode))});
    // The children come in the order TrackNumber, TrackType, CodecID, Video. Every entry is number
    // 1, so track numbers never tell these entries apart. A non-video type gets no Video element,
    // so a type-3 entry made here has no AlphaMode.
    return element(kTrackEntry, join({uint_element(kTrackNumber, 1), uint_element(kTrackType, type),
                                      codec != nullptr ? string_element(kCodecId, codec) : Bytes{},
                                      type == kVideoType ? element(kVideo, video) : Bytes{}}));
}

// The VP9 video track with AlphaMode 1 that most cases expect to report vp9 alpha.
Bytes vp9_alpha_track() { return track_entry(kVideoType, "V_VP9", 1); }

// What FFmpeg's muxer writes before the Tracks: a SeekHead, a Void kept for
// the Cues, the Info.
Bytes before_tracks() {
    // The SeekHead's data is 20 filler bytes rather than Seek elements, and the Void takes 90
    // bytes. The reader has to step over both by their sizes to reach the Info and then the
    // Tracks.
    return join({element(kSeekHead, Bytes(20, 0x42)), element(kVoid, Bytes(90, 0)),
                 element(kInfo, uint_element(kTimestampScale, 1000000, 3))});
}

// Forty filler bytes; what follows the Tracks is not needed for their answer.
Bytes tags() { return element(kTags, Bytes(40, 0x20)); }

// A Cluster of unknown size, as streamed WebM writes it, with its Timestamp.
Bytes cluster() { return unknown_size_element(kCluster, uint_element(kTimestamp, 0)); }

// A file: the EBML header, then a Segment of a known size far beyond the
// buffer (as a file's first bytes show it) holding `body`.
Bytes file(const Bytes& body, std::string_view doc_type = "webm") {
    // The four-byte size declares 1'000'000 bytes, far more than the body holds. So the Segment's
    // end never lies within the clip, and the reader must not wait for it.
    return join({ebml_header(doc_type), id_bytes(kSegment), size_vint(1'000'000, 4), body});
}

// A width of 1 writes the one-byte unknown size FF instead of the eight-byte form.
Bytes streamed_file(const Bytes& body, int unknown_width = 8) {
    return join({ebml_header(), id_bytes(kSegment), unknown_size(unknown_width), body});
}

// A Segment's usual body around `tracks_data`, up to the first Cluster.
Bytes body(const Bytes& tracks_data) {
    // The Tracks sit between the usual SeekHead, Void and Info before them and the Tags and an
    // unknown-size Cluster after them, as a muxed file lays them out.
    return join({before_tracks(), element(kTracks, tracks_data), tags(), cluster()});
}

// Every entry goes into one Tracks element, in the order given, inside the DocType "webm" file.
Bytes clip(std::initializer_list<Bytes> entries) { return file(body(join(entries))); }

// A SeekHead with one Seek: the element `id` at `position` from the
// Segment's data.
Bytes seek_head(std::uint32_t id, std::uint64_t position) {
    // SeekPosition is written in eight bytes whatever its value, so the SeekHead's size does not
    // depend on the position. The test of distant Tracks relies on that to compute the offsets.
    return element(kSeekHead,
                   element(kSeek, join({element(kSeekId, id_bytes(id)), uint_element(kSeekPosition, position, 8)})));
}

// ---- Running a case -----------------------------------------------------

using test_support::CountingClip;

// Inspects the input; nothing may be allocated by the call itself.
ClipFacts inspect(const Bytes& input) {
    // The CountingClip is built before the count is taken, so only the allocations made inside
    // inspect_clip count against it.
    CountingClip clip(input);
    // Taken just before the call; any difference after it fails the case with "the call
    // allocated".
    const long before = test_support::total_allocations();
    const ClipFacts result = ffmpeg_import::inspect_clip(clip);
    EXPECT_EQ(test_support::total_allocations(), before) << "the call allocated";
    return result;
}

// Names are compared with EXPECT_STREQ so that a failure shows none, vp8 or vp9 rather than a
// number; any other enum value prints "?".
const char* name_of(AlphaCodec alpha) {
    switch (alpha) {
        case AlphaCodec::none: return "none";
        case AlphaCodec::vp8: return "vp8";
        case AlphaCodec::vp9: return "vp9";
    }
    return "?";
}

// The expectations for one clip: whether it is a GIF, and which alpha codec it has.
struct Case {
    const char* name;
    Bytes input;
    bool gif;
    AlphaCodec alpha;
};

// No SCOPED_TRACE is used here, so each expectation carries the case's name itself.
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ClipFacts result = inspect(c.input);
        EXPECT_EQ(result.gif, c.gif) << c.name;
        EXPECT_STREQ(name_of(result.alpha), name_of(c.alpha)) << c.name;
    }
}

// The helpers for Matroska inputs: none of them is a GIF, and only the alpha codec differs between
// them.
Case alpha_case(const char* name, Bytes input, AlphaCodec alpha) { return {name, std::move(input), false, alpha}; }
Case vp9_case(const char* name, Bytes input) { return {name, std::move(input), false, AlphaCodec::vp9}; }
Case none_case(const char* name, Bytes input) { return {name, std::move(input), false, AlphaCodec::none}; }

// ---- Tests --------------------------------------------------------------

TEST(ClipHeader, GifSignature) {
    // The bytes after the signature. Only the first six bytes decide: the cases expect GIF87a or
    // GIF89a, in capitals and at offset 0, even with nothing after them.
    const Bytes rest = {0x40, 0x00, 0x40, 0x00, 0xF7};
    // GIF88a, a lower-case signature, a five-byte prefix, a signature one byte in and an empty
    // input all expect false.
    expect_cases({
        {"GIF87a", join({text("GIF87a"), rest}), true, AlphaCodec::none},
        {"GIF89a", join({text("GIF89a"), rest}), true, AlphaCodec::none},
        {"GIF89a and nothing more", text("GIF89a"), true, AlphaCodec::none},
        {"GIF88a", join({text("GIF88a"), rest}), false, AlphaCodec::none},
        {"lower-case gif89a", join({text("gif89a"), rest}), false, AlphaCodec::none},
        {"GIF89 (5 bytes)", text("GIF89"), false, AlphaCodec::none},
        {"the signature one byte in", join({text(" GIF89a"), rest}), false, AlphaCodec::none},
        {"empty", {}, false, AlphaCodec::none},
    });
}

TEST(MatroskaHeader, FirstVideoTrackDecides) {
    // An Opus audio TrackEntry; it has no Video element, so it holds no AlphaMode.
    const Bytes audio = track_entry(kAudioType, "A_OPUS");
    // Only the first video entry counts. Alpha needs a V_VP8 or V_VP9 CodecID with AlphaMode 1;
    // AlphaMode 0 or 2, H.264 or AV1 give none. DocType matroska works like webm. A type-3 entry
    // is not the first video track, even with AlphaMode 1.
    expect_cases({
        vp9_case("VP9 with alpha", clip({vp9_alpha_track()})),
        alpha_case("VP8 with alpha", clip({track_entry(kVideoType, "V_VP8", 1)}), AlphaCodec::vp8),
        none_case("VP9 without AlphaMode", clip({track_entry(kVideoType, "V_VP9")})),
        none_case("VP9 with AlphaMode 0", clip({track_entry(kVideoType, "V_VP9", 0)})),
        none_case("VP9 with AlphaMode 2", clip({track_entry(kVideoType, "V_VP9", 2)})),
        none_case("H.264 with AlphaMode 1", file(body(track_entry(kVideoType, "V_MPEG4/ISO/AVC", 1)), "matroska")),
        none_case("AV1 with AlphaMode 1", clip({track_entry(kVideoType, "V_AV1", 1)})),
        vp9_case("VP9 with alpha, DocType matroska", file(body(vp9_alpha_track()), "matroska")),
        none_case("an opaque video track, then one with alpha",
                  clip({track_entry(kVideoType, "V_VP9", 0), vp9_alpha_track()})),
        alpha_case("a video track with alpha, then an opaque one",
                   clip({track_entry(kVideoType, "V_VP8", 1), track_entry(kVideoType, "V_VP9")}), AlphaCodec::vp8),
        vp9_case("an audio track, then video with alpha", clip({audio, vp9_alpha_track()})),
        none_case("audio only", clip({audio})),
        none_case("a complex track (type 3) of VP9 with AlphaMode 1, then opaque video",
                  clip({entry({uint_element(kTrackType, 3), string_element(kCodecId, "V_VP9"),
                               element(kVideo, uint_element(kAlphaMode, 1))}),
                        track_entry(kVideoType, "V_VP9")})),
    });
}

// FFmpeg makes a video stream of every video TrackEntry, in order, and
// picks among them by its own rules; the command then names the one a
// player shows, so the reader tells whether there is more than one. A
// damaged entry after them leaves nothing known.
TEST(MatroskaHeader, SeveralVideoTracksAreSeen) {
    // Opus audio entries sit among the video entries to show that they are not counted as video
    // streams.
    const Bytes audio = track_entry(kAudioType, "A_OPUS");
    const Bytes vp9 = track_entry(kVideoType, "V_VP9");
    struct Layout {
        const char* name;
        Bytes input;
        bool several;
        AlphaCodec alpha;
    };
    // several_video_tracks counts the video entries that give a stream. An entry with no CodecID
    // adds none, while a TrackType repeated in a later entry clears both answers.
    const Layout layouts[] = {
        {"one video track", clip({vp9}), false, AlphaCodec::none},
        {"audio, video, audio", clip({audio, vp9_alpha_track(), audio}), false, AlphaCodec::vp9},
        {"alpha video, then opaque video", clip({vp9_alpha_track(), vp9}), true, AlphaCodec::vp9},
        {"video, audio, video", clip({vp9, audio, vp9_alpha_track()}), true, AlphaCodec::none},
        {"a complex track (type 3), then video", clip({track_entry(3, "V_VP9"), vp9}), false, AlphaCodec::none},
        {"two video tracks, then an entry without a CodecID (no stream)",
         clip({vp9_alpha_track(), vp9, entry({uint_element(kTrackType, 1)})}), true, AlphaCodec::vp9},
        {"two video tracks, then a damaged entry",
         clip({vp9_alpha_track(), vp9, entry({uint_element(kTrackType, 1), uint_element(kTrackType, 1)})}), false,
         AlphaCodec::none},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // inspect also checks that the call allocates nothing, while the loop compares the count
        // and the alpha.
        const ClipFacts facts = inspect(layout.input);
        EXPECT_EQ(facts.several_video_tracks, layout.several);
        EXPECT_STREQ(name_of(facts.alpha), name_of(layout.alpha));
    }
}

// The video track a player shows: of the TrackEntries FFmpeg makes video
// streams of, the first whose FlagDefault is 1 (as it is where the entry
// has none), else the first. FFmpeg makes no stream of an entry of an
// unknown type or without one, without a CodecID, or whose CodecID's first
// letter contradicts its type ("Inconsistent track type"): such an entry
// counts for nothing. The track's index among the streams is what the
// command names; its alpha and colour are the ones read.
TEST(MatroskaHeader, TheTrackShownIsTheFirstDefaultVideoStream) {
    // The FlagDefault element ID; no file-level constant is declared for it.
    constexpr std::uint32_t kFlagDefault = 0x88;
    // Transfer 18 marks the HLG Colour and 16 the PQ one, so facts.colour.transfer shows which
    // entry's Colour was read.
    const Bytes hlg = element(kColour, join({uint_element(kTransferCharacteristics, 18), uint_element(kPrimaries, 9),
                                             uint_element(kMatrixCoefficients, 9)}));
    const Bytes pq = element(kColour, join({uint_element(kTransferCharacteristics, 16), uint_element(kPrimaries, 9),
                                            uint_element(kMatrixCoefficients, 9)}));
    // A video entry: its FlagDefault (-1 for none), CodecID, alpha, colour.
    auto video = [&](int flag_default, const char* codec, bool alpha, const Bytes& colour) {
        Bytes children = join({uint_element(kTrackNumber, 1), uint_element(kTrackType, kVideoType)});
        if (flag_default >= 0) children = join({children, uint_element(kFlagDefault, static_cast<std::uint64_t>(flag_default))});
        if (codec != nullptr) children = join({children, string_element(kCodecId, codec)});
        Bytes video_children = uint_element(kPixelWidth, 64);
        if (alpha) video_children = join({video_children, uint_element(kAlphaMode, 1)});
        return entry({children, element(kVideo, join({video_children, colour}))});
    };
    // An audio entry flagged default; it must not be taken as the video track shown.
    const Bytes audio = entry({uint_element(kTrackType, kAudioType), uint_element(kFlagDefault, 1),
                               string_element(kCodecId, "A_OPUS")});
    constexpr int kNone = -1;
    struct Layout {
        const char* name;
        Bytes input;
        // The shown track's index among the video streams alone: with a default audio track first,
        // the second video entry is stream 1, not 2.
        int stream;
        bool several;
        AlphaCodec alpha;
        // The expected transfer of the shown track's Colour; 2 is the value the malformed cases
        // expect when nothing is known.
        std::uint8_t transfer;
    };
    // A video entry with an audio or subtitle CodecID, an empty CodecID, a lone "V", no TrackType,
    // or type 3 or 17 shows which entries count as streams. A CodecID of "V" alone still counts as
    // video. Repeated or over-long FlagDefaults reset everything to stream 0, alpha none and
    // transfer 2.
    const Layout layouts[] = {
        {"two with no FlagDefault: the first", clip({video(kNone, "V_VP9", true, hlg), video(kNone, "V_VP9", false, pq)}),
         0, true, AlphaCodec::vp9, 18},
        {"the first not default", clip({video(0, "V_VP9", true, hlg), video(kNone, "V_VP9", false, pq)}), 1, true,
         AlphaCodec::none, 16},
        {"the first not default, the second flagged", clip({video(0, "V_VP9", false, hlg), video(1, "V_VP8", true, pq)}),
         1, true, AlphaCodec::vp8, 16},
        {"neither default: the first", clip({video(0, "V_VP9", true, hlg), video(0, "V_VP9", false, pq)}), 0, true,
         AlphaCodec::vp9, 18},
        {"a default audio track first", clip({audio, video(0, "V_VP9", false, hlg), video(1, "V_VP9", true, pq)}), 1,
         true, AlphaCodec::vp9, 16},
        {"FlagDefault 2 is default", clip({video(0, "V_VP9", false, hlg), video(2, "V_VP9", false, pq)}), 1, true,
         AlphaCodec::none, 16},
        // No stream at all: not counted.
        {"an audio CodecID in a video entry first",
         clip({video(1, "A_OPUS", false, hlg), video(0, "V_VP9", true, pq)}), 0, false, AlphaCodec::vp9, 16},
        {"a subtitle CodecID in a video entry first",
         clip({video(1, "S_TEXT/UTF8", false, hlg), video(0, "V_VP9", false, pq)}), 0, false, AlphaCodec::none, 16},
        {"an empty CodecID first", clip({video(1, "", false, hlg), video(0, "V_VP9", false, pq)}), 0, false,
         AlphaCodec::none, 16},
        {"no CodecID first", clip({video(1, nullptr, false, hlg), video(0, "V_VP9", false, pq)}), 0, false,
         AlphaCodec::none, 16},
        {"no TrackType first",
         clip({entry({string_element(kCodecId, "V_VP9"), element(kVideo, join({uint_element(kAlphaMode, 1), hlg}))}),
               video(0, "V_VP9", false, pq)}),
         0, false, AlphaCodec::none, 16},
        {"a complex track (type 3) of VP9 first",
         clip({entry({uint_element(kTrackType, 3), string_element(kCodecId, "V_VP9"), element(kVideo, hlg)}),
               video(0, "V_VP9", false, pq)}),
         0, false, AlphaCodec::none, 16},
        {"a subtitle track (type 17) of a video CodecID first",
         clip({entry({uint_element(kTrackType, 17), string_element(kCodecId, "V_VP9"), element(kVideo, hlg)}),
               video(0, "V_VP9", false, pq)}),
         0, false, AlphaCodec::none, 16},
        {"an inconsistent entry between two video tracks",
         clip({video(0, "V_VP9", false, hlg), video(1, "A_OPUS", false, hlg), video(1, "V_VP9", true, pq)}), 1, true,
         AlphaCodec::vp9, 16},
        {"a video CodecID of V alone", clip({video(0, "V_VP9", false, hlg), video(1, "V", false, pq)}), 1, true,
         AlphaCodec::none, 16},
        // Repeated or malformed: nothing known.
        {"two FlagDefaults", clip({video(0, "V_VP9", false, hlg), entry({uint_element(kTrackType, kVideoType),
                                                                        uint_element(kFlagDefault, 0),
                                                                        uint_element(kFlagDefault, 1),
                                                                        string_element(kCodecId, "V_VP9")})}),
         0, false, AlphaCodec::none, 2},
        {"a FlagDefault of 9 bytes", clip({video(0, "V_VP9", false, hlg), entry({uint_element(kTrackType, kVideoType),
                                                                               uint_element(kFlagDefault, 1, 9),
                                                                               string_element(kCodecId, "V_VP9")})}),
         0, false, AlphaCodec::none, 2},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // inspect also checks that the call allocates nothing; the loop compares the stream index,
        // the count, the alpha and the transfer.
        const ClipFacts facts = inspect(layout.input);
        EXPECT_EQ(facts.video_stream, layout.stream);
        EXPECT_EQ(facts.several_video_tracks, layout.several);
        EXPECT_STREQ(name_of(facts.alpha), name_of(layout.alpha));
        EXPECT_EQ(facts.colour.transfer, layout.transfer);
    }
}

TEST(MatroskaHeader, HeaderLayoutsThatHoldAlpha) {
    // The Tracks element alone, reused where a case needs it without the rest of body().
    const Bytes tracks = element(kTracks, vp9_alpha_track());
    // Four bytes of 0x11 as the CRC-32's data; the cases still expect vp9, so the value is not
    // checked against anything.
    const Bytes crc = element(kCrc32, Bytes(4, 0x11));
    // A Void of three zero bytes, five bytes in all, put among the children at each level.
    const Bytes void_of_3 = element(kVoid, Bytes(3, 0));
    // The Segment's size may be unknown in either width, the largest known size, or end just after
    // a Cluster ID, whose four bytes the size tracks.size()+4 covers. Every size may be eight
    // bytes wide, DocType and CodecID may carry trailing NULs, and CRC-32 and Void elements may
    // sit at any level; alpha is still read.
    expect_cases({
        vp9_case("Segment of unknown size (8 bytes)", streamed_file(body(vp9_alpha_track()))),
        vp9_case("Segment of unknown size (1 byte)", streamed_file(body(vp9_alpha_track()), 1)),
        vp9_case("Segment of the largest known size",
                 join({ebml_header(), id_bytes(kSegment), size_vint((std::uint64_t{1} << 56) - 2, 8),
                       body(vp9_alpha_track())})),
        vp9_case("Segment ending right after the Cluster's ID",
                 join({ebml_header(), id_bytes(kSegment), size_vint(tracks.size() + 4), tracks, id_bytes(kCluster)})),
        vp9_case("nothing between the Segment, its Tracks and the Cluster", file(join({tracks, cluster()}))),
        vp9_case("a Cluster of known size", file(join({tracks, element(kCluster, uint_element(kTimestamp, 0))}))),
        vp9_case("every size VINT 8 bytes wide",
                 join({element(kEbml, element(kDocType, text("webm"), 8), 8), id_bytes(kSegment), size_vint(500, 8),
                       element(kTracks,
                               element(kTrackEntry,
                                       join({element(kTrackType, {1}, 8), element(kCodecId, text("V_VP9"), 8),
                                             element(kVideo, element(kAlphaMode, {1}, 8), 8)}),
                                       8),
                               8),
                       cluster()})),
        alpha_case("DocType and CodecID padded with NULs",
                   join({element(kEbml, string_element(kDocType, std::string_view("webm\0\0", 6))), id_bytes(kSegment),
                         unknown_size(),
                         body(entry({uint_element(kTrackType, kVideoType),
                                     string_element(kCodecId, std::string_view("V_VP8\0", 6)),
                                     element(kVideo, uint_element(kAlphaMode, 1))}))}),
                   AlphaCodec::vp8),
        vp9_case(
            "TrackType and AlphaMode of 8 bytes; AlphaMode before the picture size",
            clip({entry({uint_element(kTrackType, kVideoType, 8), string_element(kCodecId, "V_VP9"),
                         element(kVideo, join({uint_element(kAlphaMode, 1, 8), uint_element(kPixelWidth, 64)}))})})),
        vp9_case(
            "CRC-32 and Void elements at every level",
            file(join({crc, before_tracks(), void_of_3,
                       element(kTracks,
                               join({crc, void_of_3,
                                     entry({crc, uint_element(kTrackType, kVideoType), void_of_3,
                                            string_element(kCodecId, "V_VP9"),
                                            element(kVideo, join({crc, uint_element(kAlphaMode, 1), void_of_3}))})})),
                       void_of_3, tags(), cluster()}))),
        vp9_case("the Tracks, and nothing after them", file(join({before_tracks(), tracks}))),
    });
}

// Once the whole Tracks element is read, what follows it does not matter:
// no Cluster, elements of unknown size, damage, a second Tracks.
TEST(MatroskaHeader, WhatFollowsTheTracksDoesNotMatter) {
    // The Tracks element with the VP9 alpha track, written before every trailing element below.
    const Bytes tracks = element(kTracks, vp9_alpha_track());
    // An opaque VP9 Tracks: when it comes first, the second Tracks with alpha does not change the
    // answer to vp9.
    const Bytes opaque_tracks = element(kTracks, track_entry(kVideoType, "V_VP9", 0));
    // Only the first Tracks counts. Trailing damage, such as a Void running past the file, an
    // eight-byte ID, a zero byte, or a Cluster past the Segment's end, leaves the answer standing.
    expect_cases({
        vp9_case("no Cluster", file(join({before_tracks(), tracks, tags()}))),
        vp9_case("Tags of unknown size, then a Cluster",
                 file(join({tracks, unknown_size_element(kTags, {}), cluster()}))),
        vp9_case("a Void whose size runs past the file", file(join({tracks, id_bytes(kVoid), size_vint(50'000)}))),
        vp9_case("an 8-byte ID", file(join({tracks, Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}))),
        vp9_case("a zero byte", file(join({tracks, Bytes{0x00, 0x80}, cluster()}))),
        vp9_case("a Cluster past the Segment's end",
                 join({ebml_header(), id_bytes(kSegment), size_vint(tracks.size()), tracks, cluster()})),
        vp9_case("a second Tracks, opaque", file(join({tracks, opaque_tracks, cluster()}))),
        none_case("a second Tracks with alpha after an opaque one", file(join({opaque_tracks, tracks, cluster()}))),
    });
}

// Header elements that are damaged, out of place, repeated, oversized or
// hostile, up to the end of the Tracks: none.
TEST(MatroskaHeader, DamagedHeadersGiveNone) {
    // An intact Tracks element, placed after the damage so that only the earlier damage can be why
    // a case gives none.
    const Bytes good_tracks = element(kTracks, vp9_alpha_track());
    // The elements of the VP9 alpha track, to put together in other ways.
    const Bytes video_type = uint_element(kTrackType, kVideoType);
    const Bytes audio_type = uint_element(kTrackType, kAudioType);
    const Bytes vp9 = string_element(kCodecId, "V_VP9");
    const Bytes h264 = string_element(kCodecId, "V_MPEG4/ISO/AVC");
    const Bytes alpha_1 = uint_element(kAlphaMode, 1);
    const Bytes alpha_0 = uint_element(kAlphaMode, 0);
    const Bytes alpha_video = element(kVideo, alpha_1);
    const Bytes opaque_video = element(kVideo, alpha_0);
    // The first byte 0x01 marks an eight-byte ID, wider than the four bytes Matroska IDs take.
    const Bytes eight_byte_id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The first byte 0x08 marks a five-byte ID.
    const Bytes five_byte_id = {0x08, 0x12, 0x34, 0x56, 0x78};
    // A first byte of 0x00 has no marker bit among its eight, so the width would need a ninth
    // byte.
    const Bytes size_of_nine_bytes = {0x00, 0x80, 0, 0, 0, 0, 0, 0, 1};
    // Each case changes one thing in an otherwise good file. That might be the DocType, the EBML
    // header, what stands in the Segment's place, an element before the Tracks, the Tracks, a
    // TrackEntry or Video element, or nested garbage. Each one alone turns the vp9 answer into
    // none.
    expect_cases({
        // The EBML header and the DocType.
        none_case("DocType mp4", file(body(vp9_alpha_track()), "mp4")),
        none_case("DocType webmx", file(body(vp9_alpha_track()), "webmx")),
        none_case("DocType web", file(body(vp9_alpha_track()), "web")),
        none_case("DocType with a NUL inside", file(body(vp9_alpha_track()), std::string_view("we\0bm", 5))),
        none_case("no DocType", join({element(kEbml, uint_element(kDocTypeVersion, 4)), id_bytes(kSegment),
                                      unknown_size(), body(vp9_alpha_track())})),
        none_case("two DocTypes",
                  join({element(kEbml, join({string_element(kDocType, "mp4"), string_element(kDocType, "webm")})),
                        id_bytes(kSegment), unknown_size(), body(vp9_alpha_track())})),
        none_case("EBML header of unknown size", join({unknown_size_element(kEbml, string_element(kDocType, "webm")),
                                                       id_bytes(kSegment), unknown_size(), body(vp9_alpha_track())})),
        none_case("EBML header's size past the file",
                  join({id_bytes(kEbml), size_vint(100'000), string_element(kDocType, "webm"), id_bytes(kSegment),
                        unknown_size(), body(vp9_alpha_track())})),
        none_case(
            "EBML header of the largest known size",
            join({id_bytes(kEbml), size_vint((std::uint64_t{1} << 56) - 2, 8), string_element(kDocType, "webm")})),
        none_case("DocType's size past the EBML header",
                  join({id_bytes(kEbml), size_vint(7), id_bytes(kDocType), size_vint(40), text("webm"),
                        id_bytes(kSegment), unknown_size(), body(vp9_alpha_track())})),
        none_case("no EBML header", join({id_bytes(kSegment), unknown_size(), body(vp9_alpha_track())})),
        none_case("another 4-byte ID in place of the EBML header's",
                  join({element(0x1A45DFA4, string_element(kDocType, "webm")), id_bytes(kSegment), unknown_size(),
                        body(vp9_alpha_track())})),
        // What lies between the EBML header and the Segment, and the Segment's own header.
        none_case("a Void between the EBML header and the Segment",
                  join({ebml_header(), element(kVoid, Bytes(2, 0)), id_bytes(kSegment), unknown_size(),
                        body(vp9_alpha_track())})),
        none_case("Tracks where the Segment belongs", join({ebml_header(), good_tracks, cluster()})),
        none_case("Tags' ID in place of the Segment's",
                  join({ebml_header(), id_bytes(kTags), unknown_size(), body(vp9_alpha_track())})),
        none_case("Segment size VINT 0x00",
                  join({ebml_header(), id_bytes(kSegment), Bytes{0x00}, body(vp9_alpha_track())})),
        // The Segment's children before the Tracks.
        none_case("a Cluster before the Tracks", file(join({cluster(), good_tracks, cluster()}))),
        none_case("a SeekHead of unknown size", file(join({unknown_size_element(kSeekHead, {}), good_tracks}))),
        none_case("an 8-byte ID before the Tracks", file(join({eight_byte_id, size_vint(0), good_tracks}))),
        none_case("a 5-byte ID before the Tracks", file(join({five_byte_id, size_vint(0), good_tracks}))),
        none_case("an ID byte 0x00 before the Tracks", file(join({Bytes{0x00, 0x80}, good_tracks}))),
        none_case("the reserved ID 0xFF before the Tracks", file(join({Bytes{0xFF, 0x80}, good_tracks}))),
        none_case("a size of 9 bytes before the Tracks",
                  file(join({id_bytes(kVoid), size_of_nine_bytes, good_tracks}))),
        none_case("a Void of the largest known size before the Tracks",
                  file(join({id_bytes(kVoid), size_vint((std::uint64_t{1} << 56) - 2, 8), good_tracks}))),
        // The Tracks.
        none_case("Tracks of unknown size", file(join({unknown_size_element(kTracks, vp9_alpha_track()), cluster()}))),
        // 0xFF, the unknown size of 1 byte, read as a size would be 127:
        // here each element's data is exactly 127 bytes.
        none_case("SeekHead of unknown size 0xFF",
                  file(join({unknown_size_element(kSeekHead, filled_to({}, 127), 1), good_tracks, cluster()}))),
        none_case("Tracks of unknown size 0xFF",
                  file(join({unknown_size_element(kTracks, filled_to(vp9_alpha_track(), 127), 1), cluster()}))),
        none_case(
            "TrackEntry of unknown size 0xFF",
            file(join({element(kTracks, unknown_size_element(kTrackEntry,
                                                             filled_to(join({video_type, vp9, alpha_video}), 127), 1)),
                       cluster()}))),
        none_case("Video of unknown size 0xFF",
                  clip({entry({video_type, vp9, unknown_size_element(kVideo, filled_to(alpha_1, 127), 1)})})),
        none_case("Tracks size VINT 0x00", file(join({id_bytes(kTracks), Bytes{0x00}, vp9_alpha_track(), cluster()}))),
        none_case("Tracks whose size runs past the file",
                  file(join({id_bytes(kTracks), size_vint(20'000), vp9_alpha_track(), cluster()}))),
        none_case(
            "Tracks of the largest known size",
            file(join({id_bytes(kTracks), size_vint((std::uint64_t{1} << 56) - 2, 8), vp9_alpha_track(), cluster()}))),
        none_case("Tracks running past the Segment's end",
                  join({ebml_header(), id_bytes(kSegment), size_vint(good_tracks.size() - 1), good_tracks, cluster()})),
        none_case("TrackEntry of unknown size",
                  file(join({element(kTracks, unknown_size_element(kTrackEntry, join({video_type, vp9, alpha_video}))),
                             cluster()}))),
        none_case("TrackEntry running past the Tracks",
                  file(join({element(kTracks, join({id_bytes(kTrackEntry), size_vint(200), vp9_alpha_track()})),
                             cluster()}))),
        none_case("an 8-byte ID inside the Tracks", clip({vp9_alpha_track(), eight_byte_id, size_vint(0)})),
        // The TrackEntry. A repeated element is given both ways round, so
        // that neither its first nor its last value can be taken for it.
        none_case("video track without a CodecID: no stream", clip({entry({video_type, alpha_video})})),
        none_case("two TrackTypes, audio first", clip({entry({audio_type, video_type, vp9, alpha_video})})),
        none_case("two TrackTypes, audio last", clip({entry({video_type, audio_type, vp9, alpha_video})})),
        none_case("two CodecIDs, H.264 first", clip({entry({video_type, h264, vp9, alpha_video})})),
        none_case("two CodecIDs, H.264 last", clip({entry({video_type, vp9, h264, alpha_video})})),
        none_case("two Video elements, opaque first", clip({entry({video_type, vp9, opaque_video, alpha_video})})),
        none_case("two Video elements, opaque last", clip({entry({video_type, vp9, alpha_video, opaque_video})})),
        none_case("TrackType of 9 bytes", clip({entry({uint_element(kTrackType, kVideoType, 9), vp9, alpha_video})})),
        none_case("an 8-byte ID inside the TrackEntry",
                  clip({entry({video_type, vp9, alpha_video, eight_byte_id, size_vint(0)})})),
        none_case("CodecID running past the TrackEntry",
                  clip({entry({video_type, alpha_video, id_bytes(kCodecId), size_vint(100), text("V_VP9")})})),
        // The Video element.
        none_case("Video of unknown size", clip({entry({video_type, vp9, unknown_size_element(kVideo, alpha_1)})})),
        none_case("two AlphaModes, 0 first",
                  clip({entry({video_type, vp9, element(kVideo, join({alpha_0, alpha_1}))})})),
        none_case("two AlphaModes, 0 last",
                  clip({entry({video_type, vp9, element(kVideo, join({alpha_1, alpha_0}))})})),
        none_case("AlphaMode of 9 bytes",
                  clip({entry({video_type, vp9, element(kVideo, uint_element(kAlphaMode, 1, 9))})})),
        none_case(
            "AlphaMode running past the Video element",
            clip({entry({video_type, vp9, element(kVideo, join({id_bytes(kAlphaMode), size_vint(5), Bytes{1}}))})})),
        none_case("AlphaMode size VINT 0x00",
                  clip({entry({video_type, vp9, element(kVideo, join({id_bytes(kAlphaMode), Bytes{0x00, 0x01}}))})})),
        // Nested garbage.
        none_case("garbage as the Tracks' data", file(join({element(kTracks, Bytes{0x42, 0x86, 0x81}), cluster()}))),
        none_case("0xFF bytes as a TrackEntry's data", clip({element(kTrackEntry, Bytes(24, 0xFF))})),
        none_case("zero bytes as the Video's data", clip({entry({video_type, vp9, element(kVideo, Bytes(6, 0x00))})})),
        none_case("a TrackEntry inside a TrackEntry", clip({element(kTrackEntry, vp9_alpha_track())})),
    });
}

// A Tracks element cut by the end of the file holds no certain answer: none
// at every length short of its end, and the answer once it is whole.
TEST(MatroskaHeader, TracksCutAtEveryLengthGiveNone) {
    // Audio first, then the alpha track, so that a cut inside the second entry, after a whole
    // audio entry, must still give none.
    const Bytes tracks = element(kTracks, join({track_entry(kAudioType, "A_OPUS"), vp9_alpha_track()}));
    // One Segment of known size and one of unknown size, so that both ways of bounding the Segment
    // are cut the same way.
    const Bytes layouts[] = {
        file(join({before_tracks(), tracks, tags(), cluster()})),
        streamed_file(join({before_tracks(), tracks, tags(), cluster()})),
    };
    for (const Bytes& whole : layouts) {
        // The offset just past the Tracks' last byte; the Tags and the Cluster after it are fixed
        // in size.
        const std::size_t tracks_end = whole.size() - tags().size() - cluster().size();
        // Every length short of tracks_end leaves the Tracks incomplete and must give none, length
        // 0 included.
        for (std::size_t length = 0; length < tracks_end; ++length)
            EXPECT_EQ(inspect(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))).alpha,
                      AlphaCodec::none)
                << "cut at " << length;
        // From tracks_end on, the Tracks are whole and the answer is vp9, even with the Tags or
        // Cluster cut short.
        for (std::size_t length = tracks_end; length <= whole.size(); ++length)
            EXPECT_EQ(inspect(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))).alpha,
                      AlphaCodec::vp9)
                << "cut at " << length;
    }
}

// Tracks far from the start, past every window: found by walking the
// elements before them by their sizes, or where the SeekHead says when the
// walk cannot reach them; read with a few bounded reads, never the file
// whole.
TEST(MatroskaHeader, TracksPastTheFirstReadAreFoundWithFewReads) {
    const Bytes tracks = element(kTracks, vp9_alpha_track());
    // 50'000 bytes of Void, stepped over by its size.
    const Bytes cues_space = element(kVoid, Bytes(50'000, 0));
    // A 600'000-byte Attachments element; the walk must jump it without reading it.
    const Bytes font = element(kAttachments, Bytes(600'000, 0x5A));
    // A known-size Cluster of about 300 KB, which the SeekHead must point past.
    const Bytes first_cluster = element(kCluster, join({uint_element(kTimestamp, 0), Bytes(300'000, 0x33)}));
    // The Tracks after a streamed Cluster of unknown size, where only the
    // SeekHead leads: its position counts from the Segment's data, which
    // starts with the SeekHead (of the same size whatever the position).
    const Bytes streamed_cluster = unknown_size_element(kCluster, Bytes(100'000, 0x33), 8);
    // The size of a SeekHead with any position, because SeekPosition always takes eight bytes.
    // Adding what comes before the Tracks gives their offset from the start of the Segment's data.
    const std::size_t seek = seek_head(kTracks, 0).size();
    // The unknown-size Cluster has no end the walk can find, so only this SeekHead leads to the
    // Tracks.
    const Bytes seek_to_tracks = seek_head(kTracks, seek + streamed_cluster.size());
    const Bytes seek_past_cluster = seek_head(kTracks, seek + first_cluster.size());
    struct Layout {
        const char* name;
        Bytes input;
        AlphaCodec alpha;
    };
    // A SeekHead one byte off, past the file, or naming the Tags instead of the Tracks expects
    // none; the other four layouts reach the Tracks.
    const Layout layouts[] = {
        {"50 KB of space for the Cues before the Tracks", file(join({cues_space, tracks, cluster()})), AlphaCodec::vp9},
        {"a 600 KB attachment before the Tracks", file(join({font, tracks, cluster()})), AlphaCodec::vp9},
        {"the Tracks after a Cluster of unknown size, through the SeekHead",
         file(join({seek_to_tracks, streamed_cluster, tracks})), AlphaCodec::vp9},
        {"the Tracks after a Cluster of known size, through the SeekHead",
         file(join({seek_past_cluster, first_cluster, tracks})), AlphaCodec::vp9},
        {"a Cluster before the Tracks, the SeekHead pointing one byte off",
         file(join({seek_head(kTracks, seek + 1 + first_cluster.size()), first_cluster, tracks})), AlphaCodec::none},
        {"the SeekHead pointing past the file",
         file(join({seek_head(kTracks, 1'000'000'000), streamed_cluster, tracks})), AlphaCodec::none},
        {"the SeekHead naming the Tags, not the Tracks",
         file(join({seek_head(kTags, seek + streamed_cluster.size()), streamed_cluster, tracks})), AlphaCodec::none},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CountingClip clip(layout.input);
        EXPECT_STREQ(name_of(ffmpeg_import::inspect_clip(clip).alpha), name_of(layout.alpha));
        // At most four reads and four windows of bytes, whether the Tracks are found by walking or
        // through the SeekHead, or not found.
        EXPECT_LE(clip.reads, 4);
        EXPECT_LE(clip.bytes_read, 4 * ClipBytes::kWindowBytes);
    }
}

// The Colour of the first video track's Video element: its code points and
// its range, as they are; anything repeated or malformed in it leaves the
// colour unspecified without costing the alpha.
TEST(MatroskaHeader, ColourOfTheFirstVideoTrack) {
    using ffmpeg_import::Colour;
    using Range = Colour::Range;
    // Matrix 9, range 2, transfer 16, primaries 9, in that order. The cases expect range 2 to read
    // as full.
    const Bytes pq_full =
        element(kColour, join({uint_element(kMatrixCoefficients, 9), uint_element(kRange, 2),
                               uint_element(kTransferCharacteristics, 16), uint_element(kPrimaries, 9)}));
    // The same code points in another order, with range 1, which the cases expect to read as
    // limited; the order of children inside Colour does not matter.
    const Bytes hlg_limited =
        element(kColour, join({uint_element(kPrimaries, 9), uint_element(kTransferCharacteristics, 18),
                               uint_element(kMatrixCoefficients, 9), uint_element(kRange, 1)}));
    // A video entry with no TrackNumber or FlagDefault, with `video` as its Video element's whole
    // data.
    auto video_track = [](const char* codec, const Bytes& video) {
        return entry({uint_element(kTrackType, kVideoType), string_element(kCodecId, codec), element(kVideo, video)});
    };
    struct ColourCase {
        const char* name;
        Bytes input;
        Colour colour;
        AlphaCodec alpha;
    };
    // Code points missing from the Colour stay 2 and the range stays unknown. A range of 3, a
    // value over 255, a repeat, a second Colour, a nine-byte value or an overrun leave the whole
    // Colour unspecified, and the alpha is still read. Only the first video track's Colour is
    // used.
    const ColourCase cases[] = {
        {"PQ, BT.2020, full range", clip({video_track("V_VP9", pq_full)}), {9, 16, 9, Range::full}, AlphaCodec::none},
        {"HLG, BT.2020, limited range",
         clip({video_track("V_MPEGH/ISO/HEVC", hlg_limited)}),
         {9, 18, 9, Range::limited},
         AlphaCodec::none},
        {"only the transfer",
         clip({video_track("V_VP9", element(kColour, uint_element(kTransferCharacteristics, 16)))}),
         {2, 16, 2, Range::unknown},
         AlphaCodec::none},
        {"range 3 (by the matrix and transfer)",
         clip({video_track("V_VP9", element(kColour, uint_element(kRange, 3)))}),
         {},
         AlphaCodec::none},
        {"with alpha, Colour first",
         clip({video_track("V_VP9", join({pq_full, uint_element(kAlphaMode, 1)}))}),
         {9, 16, 9, Range::full},
         AlphaCodec::vp9},
        {"an audio track, then the video",
         clip({track_entry(kAudioType, "A_OPUS"), video_track("V_VP9", hlg_limited)}),
         {9, 18, 9, Range::limited},
         AlphaCodec::none},
        {"the second video track's colour is not the first's",
         clip({track_entry(kVideoType, "V_VP9"), video_track("V_VP9", pq_full)}),
         {},
         AlphaCodec::none},
        {"a code point above 255",
         clip({video_track("V_VP9", element(kColour, uint_element(kTransferCharacteristics, 272, 2)))}),
         {},
         AlphaCodec::none},
        {"a transfer repeated",
         clip({video_track("V_VP9", element(kColour, join({uint_element(kTransferCharacteristics, 16),
                                                           uint_element(kTransferCharacteristics, 1)})))}),
         {},
         AlphaCodec::none},
        {"two Colour elements, and alpha",
         clip({video_track("V_VP9", join({pq_full, hlg_limited, uint_element(kAlphaMode, 1)}))}),
         {},
         AlphaCodec::vp9},
        {"a transfer of 9 bytes",
         clip({video_track("V_VP9", element(kColour, uint_element(kTransferCharacteristics, 16, 9)))}),
         {},
         AlphaCodec::none},
        {"a Colour running past the Video",
         clip({video_track("V_VP9", join({id_bytes(kColour), size_vint(40), Bytes{0x55}}))}),
         {},
         AlphaCodec::none},
        {"cut inside the Tracks", Bytes(), {}, AlphaCodec::none},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty input marks the cut case, which is built here from a whole clip.
        Bytes input = c.input;
        if (input.empty()) {
            // Removing the Tags, the Cluster and two more bytes cuts the last two bytes off the
            // Tracks, so the answer must stay unknown.
            const Bytes whole = clip({video_track("V_VP9", pq_full)});
            input =
                Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(tags().size() + cluster().size() + 2));
        }
        const ClipFacts facts = inspect(input);
        EXPECT_EQ(facts.colour.primaries, c.colour.primaries);
        EXPECT_EQ(facts.colour.transfer, c.colour.transfer);
        EXPECT_EQ(facts.colour.matrix, c.colour.matrix);
        EXPECT_EQ(facts.colour.range, c.colour.range);
        EXPECT_STREQ(name_of(facts.alpha), name_of(c.alpha));
    }
}

// However many elements lie before the Tracks, the work and the reads are
// bounded: ten thousand small Voids spend the steps, and a thousand Voids a
// window apart spend the reads, before the Tracks are reached.
TEST(MatroskaHeader, WorkAndReadsAreBoundedHoweverManyElementsComeFirst) {
    const Bytes tracks = element(kTracks, vp9_alpha_track());
    auto repeated = [](const Bytes& part, int times) {
        Bytes all;
        for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Bytes small_voids = repeated(element(kVoid, {}), 10'000);
    const Bytes spread_voids = repeated(element(kVoid, Bytes(ClipBytes::kWindowBytes, 0)), 1'000);
    for (const Bytes& before : {small_voids, spread_voids}) {
        // Each file has the same Tracks after one of the two runs of Voids.
        CountingClip clip(file(join({before, tracks})));
        // Both runs expect none: the reader gives up before it reaches the Tracks rather than
        // walking on.
        EXPECT_EQ(ffmpeg_import::inspect_clip(clip).alpha, AlphaCodec::none);
        // Even the thousand window-sized Voids, each needing a read of its own, stay within
        // kMaxReads.
        EXPECT_LE(clip.reads, ClipBytes::kMaxReads);
    }
    // The same Tracks after a few elements are found.
    EXPECT_EQ(
        inspect(file(join({element(kVoid, {}), element(kVoid, Bytes(ClipBytes::kWindowBytes, 0)), tracks}))).alpha,
        AlphaCodec::vp9);
}

// ---- What the stream says --------------------------------------------------

Bytes hevc_private(const Bytes& sps, const Bytes& sei = {}) {
    // The same VPS bytes go into every hvcC built here.
    const Bytes vps = {32 << 1, 1, 0x0C, 0x01};
    // NAL type 39 is a prefix SEI. The SEI array goes in only when an SEI is given, so the other
    // cases carry the VPS and SPS alone.
    return element(kCodecPrivate, sei.empty() ? test_support::hvcc_record({{32, vps}, {33, sps}})
                                              : test_support::hvcc_record({{32, vps}, {33, sps}, {39, sei}}));
}
// A default HevcSps with only its three colour code points changed.
Bytes hevc_sps_of(int primaries, int transfer, int matrix) {
    test_support::HevcSps sps;
    sps.primaries = primaries;
    sps.transfer = transfer;
    sps.matrix = matrix;
    return test_support::hevc_sps(sps);
}
Bytes colour_element(std::initializer_list<Bytes> fields) { return element(kColour, join(fields)); }
// Each code point is written in one byte, in the order primaries, transfer, matrix.
Bytes code_points(int primaries, int transfer, int matrix) {
    return join({uint_element(kPrimaries, static_cast<std::uint64_t>(primaries)),
                 uint_element(kTransferCharacteristics, static_cast<std::uint64_t>(transfer)),
                 uint_element(kMatrixCoefficients, static_cast<std::uint64_t>(matrix))});
}
// Writes the float's IEEE bits big-endian, four bytes when single and eight otherwise. memcpy
// takes the bit pattern without breaking type-aliasing rules. So 4000.0 single is four bytes and
// 1999.6 double is eight.
Bytes float_element(std::uint32_t id, double value, bool single) {
    Bytes data;
    if (single) {
        const float narrow = static_cast<float>(value);
        std::uint32_t bits;
        std::memcpy(&bits, &narrow, sizeof bits);
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<unsigned char>(bits >> shift));
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<unsigned char>(bits >> shift));
    }
    return element(id, data);
}
// A video TrackEntry, number 1, of `codec` with these children after its
// CodecID, and a Video element of `colour` (when given).
Bytes video_entry(const char* codec, std::initializer_list<Bytes> children, const Bytes& colour = {}) {
    // TrackNumber 1 and TrackType video come first, then the CodecID and the extra children; the
    // Video element comes last, with PixelWidth 64 and then the colour.
    return entry({uint_element(kTrackNumber, 1), uint_element(kTrackType, kVideoType), string_element(kCodecId, codec),
                  join(children), element(kVideo, join({uint_element(kPixelWidth, 64), colour}))});
}

std::string describe(const ffmpeg_import::Colour& c) {
    using Range = ffmpeg_import::Colour::Range;
    // Code points and range in the compact form "9/16/9 limited" that the cases compare against.
    const char* range = c.range == Range::full ? "full" : c.range == Range::limited ? "limited" : "unknown";
    return std::to_string(c.primaries) + "/" + std::to_string(c.transfer) + "/" + std::to_string(c.matrix) + " " +
           range;
}

// The colour the frames carry: the CodecPrivate's (its SPS's VUI, its
// sequence header's colour) where it says it, the Colour element's where
// it does not; and the brightness: the hvcC's SEI where it says it, field
// by field, else the Colour element's MaxCLL and MasteringMetadata's
// LuminanceMax; and the peak a PQ clip rolls off to.
TEST(MatroskaHeader, TheStreamsOwnColourAndBrightness) {
    // In the first SEI reading, an SEI of MaxCLL 4000 and a mastering display whose peak, given in
    // ten-thousandths, reads as 4000 cd/m2.
    const Bytes pq_sei = test_support::sei_nal({{144, test_support::light_level(4000)},
                                                {137, test_support::mastering(40000000)}});
    struct Case {
        const char* name;
        Bytes entry;
        const char* colour;
        // max_cll and mastering are expected 0 when nothing says them. peak is what the cases
        // expect the clip to roll off to.
        std::uint32_t max_cll, mastering, peak;
    };
    // The expected peak is MaxCLL when it is known, else the mastering peak, else 1000; an HLG
    // transfer expects 1000 whatever is said. A LuminanceMax of 1999.6 rounds to 2000. An hvcC
    // under the H.264 CodecID gives 2/2/2. A three-byte LuminanceMax leaves both brightness values
    // at 0.
    const Case cases[] = {
        {"HLG in the hvcC's SPS, no Colour (an x265 stream through mkvmerge)",
         video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 18, 9))}), "9/18/9 limited", 0, 0, 1000},
        {"BT.709 in the SPS, HLG in Colour: the stream's",
         video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(1, 1, 1))}, colour_element({code_points(9, 18, 9)})),
         "1/1/1 limited", 0, 0, 1000},
        {"the CodecPrivate before the CodecID",
         entry({uint_element(kTrackType, kVideoType), hevc_private(hevc_sps_of(9, 16, 9)),
                string_element(kCodecId, "V_MPEGH/ISO/HEVC")}),
         "9/16/9 limited", 0, 0, 1000},
        {"H.264 with HLG in its avcC",
         video_entry("V_MPEG4/ISO/AVC",
                     {element(kCodecPrivate, test_support::avcc_record(test_support::h264_sps({})))}),
         "9/18/9 limited", 0, 0, 1000},
        {"AV1 with PQ in its av1C",
         video_entry("V_AV1", {element(kCodecPrivate, test_support::av1_record(test_support::av1_sequence_header({})))}),
         "9/16/9 limited", 0, 0, 1000},
        {"an hvcC under another codec's ID is no hvcC", video_entry("V_MPEG4/ISO/AVC", {hevc_private(hevc_sps_of(9, 18, 9))}),
         "2/2/2 unknown", 0, 0, 1000},
        {"MaxCLL and a LuminanceMax of 4 bytes",
         video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 16, 9))},
                     colour_element({uint_element(kMaxCll, 3000, 2),
                                     element(kMasteringMetadata, float_element(kLuminanceMax, 4000.0, true))})),
         "9/16/9 limited", 3000, 4000, 3000},
        {"a LuminanceMax of 8 bytes alone",
         video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 16, 9))},
                     colour_element({element(kMasteringMetadata, float_element(kLuminanceMax, 1999.6, false))})),
         "9/16/9 limited", 0, 2000, 2000},
        {"the hvcC's SEI", video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 16, 9), pq_sei)}),
         "9/16/9 limited", 4000, 4000, 4000},
        {"the SEI's MaxCLL over the Colour's, its LuminanceMax kept: the frames' word",
         video_entry("V_MPEGH/ISO/HEVC",
                     {hevc_private(hevc_sps_of(9, 16, 9), test_support::sei_nal({{144, test_support::light_level(2400)}}))},
                     colour_element({uint_element(kMaxCll, 1200, 2),
                                     element(kMasteringMetadata, float_element(kLuminanceMax, 3000.0, true))})),
         "9/16/9 limited", 2400, 3000, 2400},
        {"HLG's peak is its own whatever it says",
         video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 18, 9), pq_sei)}), "9/18/9 limited", 4000, 4000,
         1000},
        {"a LuminanceMax of 3 bytes: a damaged Colour",
         video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 16, 9))},
                     colour_element({element(kMasteringMetadata, element(kLuminanceMax, Bytes(3, 0x45)))})),
         "9/16/9 limited", 0, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry is the only track in a whole clip, so the colour and brightness come from it
        // alone.
        const ClipFacts facts = inspect(clip({c.entry}));
        EXPECT_EQ(describe(facts.colour), c.colour);
        EXPECT_EQ(facts.brightness.max_content_light, c.max_cll);
        EXPECT_EQ(facts.brightness.mastering_peak, c.mastering);
        EXPECT_EQ(facts.peak, c.peak);
    }
}

// A Cluster of unknown size holding `blocks` after its Timestamp.
Bytes cluster_of(const Bytes& blocks) { return unknown_size_element(kCluster, join({uint_element(kTimestamp, 0), blocks})); }

// A block's data for `track`, holding `frame` (flags: keyframe, `lacing`).
Bytes block_data(std::uint64_t track, const Bytes& frame, unsigned lacing = 0) {
    // The track number as a VINT, a relative timestamp of 0 in two bytes, and a flags byte with
    // the keyframe bit 0x80 and `lacing` shifted into bits 1 and 2. Lacing 1 gives the flags 0x82.
    return join({size_vint(track), {0x00, 0x00, static_cast<unsigned char>(0x80 | lacing << 1)}, frame});
}
Bytes simple_block(std::uint64_t track, const Bytes& frame, unsigned lacing = 0) {
    return element(kSimpleBlock, block_data(track, frame, lacing));
}

// mkvmerge keeps an x265 stream's mastering display and light level only in
// the first frame: that frame, the track's first block (after an audio
// block), is read for a PQ clip, wherever the Cluster lies after the
// Tracks.
TEST(MatroskaHeader, APqClipsFirstBlockSaysItsBrightness) {
    // A mastering display of 3000 cd/m2, which the mastering() argument gives in ten-thousandths,
    // and a MaxCLL of 2800.
    const Bytes sei = test_support::sei_nal({{137, test_support::mastering(30000000)},
                                             {144, test_support::light_level(2800)}});
    const Bytes slice = {1 << 1, 1, 0xAF, 0x20};
    // The SEI and then the slice, each after a four-byte big-endian length.
    const Bytes frame = join({test_support::be(sei.size(), 4), sei, test_support::be(slice.size(), 4), slice});
    // A block of track 2, the audio, placed before the video's block.
    const Bytes audio_block = simple_block(2, Bytes(40, 0x77));
    auto file_of = [&](int transfer, const Bytes& blocks) {
        // An hvcC with no SEI, so the brightness can only come from the first block.
        const Bytes tracks = element(kTracks, join({video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, transfer, 9))}),
                                                    entry({uint_element(kTrackNumber, 2), uint_element(kTrackType, kAudioType),
                                                           string_element(kCodecId, "A_OPUS")})}));
        // Tags of 64 KiB between: the Cluster costs a read of its own.
        return file(join({before_tracks(), tracks, element(kTags, Bytes(64 * 1024, 0x20)),
                          unknown_size_element(kCluster, join({uint_element(kTimestamp, 0), blocks}))}),
                    "matroska");
    };
    struct Case {
        const char* name;
        int transfer;
        Bytes blocks;
        std::uint32_t max_cll, mastering;
        int reads;
    };
    // A laced block or no video block expects nothing, yet still costs the second read. HLG
    // expects one read, so the block is not fetched at all.
    const Case cases[] = {
        {"a SimpleBlock after the audio's", 16, join({audio_block, simple_block(1, frame)}), 2800, 3000, 2},
        {"a BlockGroup's Block", 16,
         join({audio_block, element(kBlockGroup, element(kBlock, block_data(1, frame)))}),
         2800, 3000, 2},
        {"a laced block says nothing", 16, simple_block(1, frame, 1), 0, 0, 2},
        {"no block of the track", 16, audio_block, 0, 0, 2},
        {"HLG: nothing read", 18, simple_block(1, frame), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingClip source(file_of(c.transfer, c.blocks));
        const ClipFacts facts = ffmpeg_import::inspect_clip(source);
        EXPECT_EQ(facts.brightness.max_content_light, c.max_cll);
        EXPECT_EQ(facts.brightness.mastering_peak, c.mastering);
        // The exact number of reads is checked, not just an upper bound.
        EXPECT_EQ(source.reads, c.reads);
    }
}

// The track's first block wherever the interleave puts it: after half a
// second of audio (25 blocks of 20 ms, FFmpeg's and mkvmerge's interleave
// of Opus), in a second Cluster after one of audio only, past Cues between
// the Clusters. The walk is bounded by its reads, not by a count of
// blocks: audio blocks of 4 KiB, each a read to pass, end it after 16.
TEST(MatroskaHeader, TheFirstBlockOfTheTrackAfterOtherTracksBlocks) {
    const Bytes sei = test_support::sei_nal({{144, test_support::light_level(2200)}});
    // An access unit of an SEI with MaxCLL 2200 and a slice.
    const Bytes frame = test_support::access_unit({sei, test_support::hevc_slice(0)});
    const Bytes tracks = element(kTracks, join({video_entry("V_MPEGH/ISO/HEVC", {hevc_private(hevc_sps_of(9, 16, 9))}),
                                                entry({uint_element(kTrackNumber, 2), uint_element(kTrackType, kAudioType),
                                                       string_element(kCodecId, "A_OPUS")})}));
    // `blocks` Opus-like SimpleBlocks of track 2, each `bytes` long.
    auto audio = [](int blocks, std::size_t bytes) {
        Bytes all;
        for (int i = 0; i < blocks; ++i) all = join({all, simple_block(2, Bytes(bytes, 0x77))});
        return all;
    };
    // A known-size Cluster, so the walk can step from it past the Cues into the next one.
    auto known_cluster = [](const Bytes& blocks) { return element(kCluster, join({uint_element(kTimestamp, 0), blocks})); };
    const Bytes cues = element(kCues, Bytes(300, 0x10));
    struct Case {
        const char* name;
        Bytes clusters;
        std::uint32_t max_cll;
    };
    // Two windows per audio block, so that passing each block costs at least one read.
    const std::size_t window_and_more = ClipBytes::kWindowBytes * 2;
    // Eight large audio blocks are passed within the bound, but forty are not, and that case
    // expects 0. A laced first video block expects 0 even though an unlaced one follows it.
    const Case cases[] = {
        {"after 25 audio blocks (0.5 s of Opus)", cluster_of(join({audio(25, 160), simple_block(1, frame)})), 2200},
        {"after 60 audio blocks", cluster_of(join({audio(60, 160), simple_block(1, frame)})), 2200},
        {"in the second Cluster, Cues between",
         join({known_cluster(audio(30, 160)), cues, known_cluster(join({audio(2, 160), simple_block(1, frame)}))}),
         2200},
        {"after 8 audio blocks of 4 KiB", cluster_of(join({audio(8, window_and_more), simple_block(1, frame)})), 2200},
        {"after 40 audio blocks of 4 KiB: past the bound",
         cluster_of(join({audio(40, window_and_more), simple_block(1, frame)})), 0},
        {"the track's first block laced: nothing", cluster_of(join({audio(3, 160), simple_block(1, frame, 1),
                                                                    simple_block(1, frame)})),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingClip source(file(join({before_tracks(), tracks, c.clusters}), "matroska"));
        const ClipFacts facts = ffmpeg_import::inspect_clip(source);
        // The CodecPrivate's SPS sets the colour in every case, whatever the blocks hold.
        EXPECT_EQ(describe(facts.colour), "9/16/9 limited");
        EXPECT_EQ(facts.brightness.max_content_light, c.max_cll);
        // However many audio blocks come first, the reads stay within kMaxReads.
        EXPECT_LE(source.reads, ClipBytes::kMaxReads);
    }
}

// What the first block says where the CodecPrivate leaves it unknown: the
// SPS its slice's PPS names among several, an av1C without configOBUs, and
// VP9's frame header (a VP9 CodecPrivate holds no colour) under the Colour
// element's primaries and transfer.
TEST(MatroskaHeader, TheFirstBlockSaysWhatTheCodecPrivateLeavesUnknown) {
    test_support::HevcSps bt709;
    // The SPS with the default id, with all three code points set to 1.
    bt709.primaries = bt709.transfer = bt709.matrix = 1;
    test_support::HevcSps hlg_1;
    hlg_1.id = 1;
    // SPS id 1 with transfer 18; its other fields keep the defaults, which the expected 9/18/9
    // shows to be 9.
    hlg_1.transfer = 18;
    const Bytes vps = {32 << 1, 1, 0x0C, 0x01};
    // Two SPSs and the one PPS from hevc_pps(0, 1). The expected 9/18/9 shows that the slice's PPS
    // leads to the SPS with id 1, not the first one listed.
    const Bytes two_sps = element(kCodecPrivate, test_support::hvcc_record({{32, vps}, {33, test_support::hevc_sps(bt709)},
                                                                            {33, test_support::hevc_sps(hlg_1)},
                                                                            {34, test_support::hevc_pps(0, 1)}}));
    test_support::Av1Header av1_pq;
    // A sequence header that the expected 9/16/9 full shows to be PQ and BT.2020, with its range
    // set to full.
    av1_pq.full_range = true;
    test_support::Vp9Frame bt709_frame;
    bt709_frame.colour_space = 2;
    struct Case {
        const char* name;
        Bytes entry;
        Bytes frame;
        const char* colour;
    };
    // The AV1 frame's sequence header replaces the Colour's 1/1/1. For VP9, the Colour's primaries
    // and transfer are kept while the frame header gives the matrix and range, so a range of 2 in
    // the Colour still reads as limited.
    const Case cases[] = {
        {"two SPSs in the hvcC, the slice's PPS names HLG", video_entry("V_MPEGH/ISO/HEVC", {two_sps}),
         test_support::access_unit({test_support::hevc_slice(0)}), "9/18/9 limited"},
        {"an av1C without configOBUs",
         video_entry("V_AV1", {element(kCodecPrivate, {0x81, 0x08, 0x0C, 0x00})}, colour_element({code_points(1, 1, 1)})),
         join({test_support::obu(1, test_support::av1_sequence_header(av1_pq)), test_support::obu(6, Bytes(30, 1))}),
         "9/16/9 full"},
        {"VP9, HLG in the Colour element, BT.709 in the frame header",
         video_entry("V_VP9", {}, colour_element({code_points(9, 18, 9), uint_element(kRange, 2)})),
         test_support::vp9_frame(bt709_frame), "9/18/1 limited"},
        {"VP9, BT.709 full range in the Colour element: the frame header's range",
         video_entry("V_VP9", {}, colour_element({code_points(1, 1, 1), uint_element(kRange, 2)})),
         test_support::vp9_frame(bt709_frame), "1/1/1 limited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single Cluster of unknown size whose only block is the case's frame on track 1.
        const ClipFacts facts =
            inspect(file(join({before_tracks(), element(kTracks, c.entry), cluster_of(simple_block(1, c.frame))})));
        EXPECT_EQ(describe(facts.colour), c.colour);
    }
}

}  // namespace
