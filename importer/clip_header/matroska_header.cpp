#include "importer/clip_header/matroska_header.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace ffmpeg_import {
namespace {

// Element IDs, as written: their length marker included.
constexpr std::uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t kDocTypeId = 0x4282;
constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kSeekHeadId = 0x114D9B74;
constexpr std::uint32_t kSeekId = 0x4DBB;
constexpr std::uint32_t kSeekIdId = 0x53AB;
constexpr std::uint32_t kSeekPositionId = 0x53AC;
constexpr std::uint32_t kTracksId = 0x1654AE6B;
constexpr std::uint32_t kTrackEntryId = 0xAE;
constexpr std::uint32_t kTrackTypeId = 0x83;
constexpr std::uint32_t kCodecIdId = 0x86;
constexpr std::uint32_t kVideoId = 0xE0;
constexpr std::uint32_t kAlphaModeId = 0x53C0;
constexpr std::uint32_t kColourId = 0x55B0;
constexpr std::uint32_t kMatrixCoefficientsId = 0x55B1;
constexpr std::uint32_t kRangeId = 0x55B9;
constexpr std::uint32_t kTransferCharacteristicsId = 0x55BA;
constexpr std::uint32_t kPrimariesId = 0x55BB;
constexpr std::uint32_t kClusterId = 0x1F43B675;

// The Tracks' ID as a SeekHead names it: the ID's bytes.
constexpr unsigned char kTracksIdBytes[] = {0x16, 0x54, 0xAE, 0x6B};

constexpr std::uint64_t kVideoTrackType = 1;
constexpr std::uint64_t kAlphaInBlockAdditions = 1;  // AlphaMode 1

// IDs have at most 4 bytes, sizes at most 8: a header is at most 12.
constexpr int kMaxIdBytes = 4;
constexpr std::size_t kMaxHeaderBytes = 12;
constexpr std::uint64_t kMaxUnsignedBytes = 8;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNowhere = kNoLimit;

// The bytes of a variable-length integer, told by its first byte: one more
// than its leading zero bits. 0 for a first byte of 0 (more than 8 bytes).
int vint_length(unsigned char first) {
    for (int length = 1; length <= 8; ++length)
        if ((first & (0x80u >> (length - 1))) != 0) return length;
    return 0;
}

// An element: its ID and where its data lies in the file, [data, end).
struct Element {
    std::uint32_t id = 0;
    std::uint64_t data = 0;
    std::uint64_t end = 0;
    bool unknown = false;  // its size is unknown: it runs on to its parent's end
};

// The header of the element at `at`, inside a parent that ends at `limit`.
// An element of known size must end by `limit` too; one of unknown size
// (all its size bits 1) is taken to run to it. False when the header is
// cut, malformed (an ID longer than 4 bytes or one of the values reserved
// as never an ID, a size longer than 8), or the steps are spent.
bool read_element(ClipBytes& clip, std::uint64_t at, std::uint64_t limit, Element* element) {
    if (at >= limit || !clip.step()) return false;
    std::size_t got = 0;
    const unsigned char* header = clip.view(at, kMaxHeaderBytes, &got);
    if (header == nullptr) return false;

    const int id_bytes = vint_length(header[0]);
    if (id_bytes == 0 || id_bytes > kMaxIdBytes || got <= static_cast<std::size_t>(id_bytes)) return false;
    std::uint32_t id = 0;
    for (int i = 0; i < id_bytes; ++i) id = (id << 8) | header[i];
    const std::uint32_t id_marker = 1u << (7 * id_bytes);
    const std::uint32_t id_bits = id & (id_marker - 1);
    if (id_bits == 0 || id_bits == id_marker - 1) return false;

    const unsigned char* size_at = header + id_bytes;
    const int size_bytes = vint_length(size_at[0]);
    if (size_bytes == 0 || got < static_cast<std::size_t>(id_bytes + size_bytes)) return false;
    std::uint64_t size = size_at[0] & (0xFFu >> size_bytes);
    for (int i = 1; i < size_bytes; ++i) size = (size << 8) | size_at[i];
    const std::uint64_t size_marker = std::uint64_t{1} << (7 * size_bytes);

    element->id = id;
    element->data = at + static_cast<std::uint64_t>(id_bytes + size_bytes);
    element->unknown = size == size_marker - 1;
    if (element->data > limit) return false;
    if (element->unknown) {
        element->end = limit;
        return true;
    }
    if (size > limit - element->data) return false;
    element->end = element->data + size;
    return true;
}

// Calls visit(child) for each child of `parent`, in order. False as soon as
// a child is malformed or of unknown size, or visit says false.
template <typename Visit>
bool for_each_child(ClipBytes& clip, const Element& parent, Visit visit) {
    for (std::uint64_t at = parent.data; at < parent.end;) {
        Element child;
        if (!read_element(clip, at, parent.end, &child) || child.unknown || !visit(child)) return false;
        at = child.end;
    }
    return true;
}

// An unsigned integer element: big-endian, 0 to 8 bytes (none is 0).
bool read_unsigned(ClipBytes& clip, const Element& element, std::uint64_t* value) {
    const std::uint64_t size = element.end - element.data;
    *value = 0;
    if (size == 0) return true;
    if (size > kMaxUnsignedBytes) return false;
    const unsigned char* bytes = clip.exactly(element.data, static_cast<std::size_t>(size));
    if (bytes == nullptr) return false;
    for (std::size_t i = 0; i < size; ++i) *value = (*value << 8) | bytes[i];
    return true;
}

// Whether the element's data is `text`, with any NULs that pad it (a
// string longer than the window is none of those we look for). False when
// it cannot be read.
bool read_string_is(ClipBytes& clip, const Element& element, std::string_view text, bool* is) {
    const std::uint64_t size = element.end - element.data;
    *is = false;
    if (size < text.size() || size > ClipBytes::kWindowBytes) return true;
    const unsigned char* bytes = clip.exactly(element.data, static_cast<std::size_t>(size));
    if (bytes == nullptr) return size == 0;
    std::size_t length = static_cast<std::size_t>(size);
    while (length > 0 && bytes[length - 1] == 0) --length;
    *is = length == text.size() && std::memcmp(bytes, text.data(), length) == 0;
    return true;
}

// The EBML header's DocType, once: "webm" or "matroska".
bool is_matroska(ClipBytes& clip, const Element& header) {
    bool seen = false;
    bool matroska = false;
    const bool well_formed = for_each_child(clip, header, [&](const Element& child) {
        if (child.id != kDocTypeId) return true;
        if (seen) return false;  // a second DocType: which one is meant?
        seen = true;
        bool webm = false;
        if (!read_string_is(clip, child, "webm", &webm) || !read_string_is(clip, child, "matroska", &matroska))
            return false;
        matroska = matroska || webm;
        return true;
    });
    return well_formed && matroska;
}

enum class Codec : unsigned char { missing, vp8, vp9, other };

// What one TrackEntry says.
struct Track {
    bool have_type = false;
    std::uint64_t type = 0;
    Codec codec = Codec::missing;
    bool have_video = false;
    bool have_alpha_mode = false;
    std::uint64_t alpha_mode = 0;  // 0 when the Video element has none
    bool have_colour = false;
    Colour colour;
};

// One of the Colour element's code points, once: out of range (above 255)
// it is unspecified. False when malformed or repeated.
bool read_code_point(ClipBytes& clip, const Element& element, bool* seen, std::uint8_t* code_point) {
    std::uint64_t value = 0;
    if (*seen || !read_unsigned(clip, element, &value)) return false;
    *seen = true;
    *code_point = value <= 255 ? static_cast<std::uint8_t>(value) : Colour::kUnspecified;
    return true;
}

// The Colour element: the code points of ISO/IEC 23091-4, and the Range
// (1 broadcast, 2 full; 0 and 3 say nothing we can use). Anything repeated
// or malformed in it leaves the colour unspecified.
Colour read_colour(ClipBytes& clip, const Element& element) {
    Colour colour;
    bool seen[4] = {};
    std::uint8_t range = 0;
    const bool well_formed = for_each_child(clip, element, [&](const Element& child) {
        switch (child.id) {
            case kPrimariesId: return read_code_point(clip, child, &seen[0], &colour.primaries);
            case kTransferCharacteristicsId: return read_code_point(clip, child, &seen[1], &colour.transfer);
            case kMatrixCoefficientsId: return read_code_point(clip, child, &seen[2], &colour.matrix);
            case kRangeId: return read_code_point(clip, child, &seen[3], &range);
            default: return true;
        }
    });
    if (!well_formed) return {};
    colour.range = range == 1 ? Colour::Range::limited : range == 2 ? Colour::Range::full : Colour::Range::unknown;
    return colour;
}

// The Video element: its AlphaMode, once, and its Colour, once.
bool read_video(ClipBytes& clip, const Element& video, Track& track) {
    return for_each_child(clip, video, [&](const Element& child) {
        if (child.id == kAlphaModeId) {
            if (track.have_alpha_mode || !read_unsigned(clip, child, &track.alpha_mode)) return false;
            track.have_alpha_mode = true;
        } else if (child.id == kColourId) {
            // A second Colour: which one is meant? Neither.
            track.colour = track.have_colour ? Colour{} : read_colour(clip, child);
            track.have_colour = true;
        }
        return true;
    });
}

// False when the entry is malformed, repeats one of these elements or
// lacks its TrackType or CodecID.
bool read_track(ClipBytes& clip, const Element& entry, Track& track) {
    const bool well_formed = for_each_child(clip, entry, [&](const Element& child) {
        if (child.id == kTrackTypeId) {
            if (track.have_type || !read_unsigned(clip, child, &track.type)) return false;
            track.have_type = true;
        } else if (child.id == kCodecIdId) {
            bool vp8 = false;
            bool vp9 = false;
            if (track.codec != Codec::missing || !read_string_is(clip, child, "V_VP8", &vp8) ||
                !read_string_is(clip, child, "V_VP9", &vp9))
                return false;
            track.codec = vp8 ? Codec::vp8 : vp9 ? Codec::vp9 : Codec::other;
        } else if (child.id == kVideoId) {
            if (track.have_video || !read_video(clip, child, track)) return false;
            track.have_video = true;
        }
        return true;
    });
    return well_formed && track.have_type && track.codec != Codec::missing;
}

AlphaCodec alpha_of(const Track& track) {
    if (track.alpha_mode != kAlphaInBlockAdditions) return AlphaCodec::none;
    if (track.codec == Codec::vp8) return AlphaCodec::vp8;
    if (track.codec == Codec::vp9) return AlphaCodec::vp9;
    return AlphaCodec::none;
}

// The Tracks element, read whole: its first video track decides. Every
// TrackEntry is read, so a damaged one after it still says nothing, and
// any other video track is seen.
MatroskaFacts read_tracks(ClipBytes& clip, const Element& tracks) {
    int video_tracks = 0;
    MatroskaFacts facts;
    const bool well_formed = for_each_child(clip, tracks, [&](const Element& child) {
        if (child.id != kTrackEntryId) return true;
        Track track;
        if (!read_track(clip, child, track)) return false;
        if (track.type != kVideoTrackType) return true;
        if (++video_tracks == 1) {
            facts.alpha = alpha_of(track);
            facts.colour = track.colour;
        }
        facts.several_video_tracks = video_tracks > 1;
        return true;
    });
    return well_formed ? facts : MatroskaFacts{};
}

// Where the SeekHead says the Tracks are, from the Segment's data, or
// kNowhere. A SeekHead that is damaged, or names the Tracks twice, tells
// nothing.
std::uint64_t tracks_position(ClipBytes& clip, const Element& seek_head) {
    std::uint64_t found = kNowhere;
    const bool well_formed = for_each_child(clip, seek_head, [&](const Element& seek) {
        if (seek.id != kSeekId) return true;
        bool have_id = false;
        bool names_tracks = false;
        bool have_position = false;
        std::uint64_t position = 0;
        const bool seek_well_formed = for_each_child(clip, seek, [&](const Element& field) {
            if (field.id == kSeekIdId) {
                if (have_id) return false;
                have_id = true;
                const std::uint64_t size = field.end - field.data;
                const unsigned char* id =
                    size == sizeof kTracksIdBytes ? clip.exactly(field.data, sizeof kTracksIdBytes) : nullptr;
                names_tracks = id != nullptr && std::memcmp(id, kTracksIdBytes, sizeof kTracksIdBytes) == 0;
            } else if (field.id == kSeekPositionId) {
                if (have_position || !read_unsigned(clip, field, &position)) return false;
                have_position = true;
            }
            return true;
        });
        if (!seek_well_formed) return false;
        if (!names_tracks || !have_position) return true;
        if (found != kNowhere) return false;
        found = position;
        return true;
    });
    return well_formed ? found : kNowhere;
}

// The Segment's top-level elements in order, up to the Tracks. The walk
// stops at the first Cluster (the pictures begin there, and Clusters are
// many) and at an element of unknown size (nothing after it can be found
// by its size); the SeekHead's word then says where the Tracks are.
MatroskaFacts read_segment(ClipBytes& clip, const Element& segment) {
    std::uint64_t tracks_at = kNowhere;
    for (std::uint64_t at = segment.data; at < segment.end;) {
        Element child;
        if (!read_element(clip, at, segment.end, &child) || child.unknown || child.id == kClusterId) break;
        if (child.id == kTracksId) return read_tracks(clip, child);
        if (child.id == kSeekHeadId && tracks_at == kNowhere) {
            const std::uint64_t position = tracks_position(clip, child);
            if (position < segment.end - segment.data) tracks_at = segment.data + position;
        }
        at = child.end;
    }
    Element tracks;
    if (tracks_at == kNowhere || !read_element(clip, tracks_at, segment.end, &tracks) || tracks.unknown ||
        tracks.id != kTracksId)
        return {};
    return read_tracks(clip, tracks);
}

}  // namespace

MatroskaFacts read_matroska_header(ClipBytes& clip) noexcept {
    Element header;
    if (!read_element(clip, 0, clip.size(), &header) || header.unknown || header.id != kEbmlHeaderId ||
        !is_matroska(clip, header))
        return {};
    // The Segment follows the EBML header at once. Its size may be unknown
    // (streamed WebM, browser recordings among them) or larger than the
    // file (a recording still being written): it reaches the file's end.
    MatroskaFacts facts;
    facts.is_matroska = true;
    Element segment;
    if (!read_element(clip, header.end, kNoLimit, &segment) || segment.id != kSegmentId) return facts;
    if (segment.end > clip.size()) segment.end = clip.size();
    if (segment.data > segment.end) return facts;
    const MatroskaFacts tracks = read_segment(clip, segment);
    facts.alpha = tracks.alpha;
    facts.colour = tracks.colour;
    facts.several_video_tracks = tracks.several_video_tracks;
    return facts;
}

}  // namespace ffmpeg_import
