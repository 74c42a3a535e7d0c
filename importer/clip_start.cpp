#include "importer/clip_start.h"

#include <cstdint>
#include <cstring>

namespace ffmpeg_import {
namespace {

// Matroska element IDs, as written: their length marker included.
constexpr std::uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t kDocTypeId = 0x4282;
constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kTracksId = 0x1654AE6B;
constexpr std::uint32_t kTrackEntryId = 0xAE;
constexpr std::uint32_t kTrackTypeId = 0x83;
constexpr std::uint32_t kCodecIdId = 0x86;
constexpr std::uint32_t kVideoId = 0xE0;
constexpr std::uint32_t kAlphaModeId = 0x53C0;
constexpr std::uint32_t kClusterId = 0x1F43B675;

constexpr std::uint64_t kVideoTrackType = 1;
constexpr std::uint64_t kAlphaInBlockAdditions = 1;  // AlphaMode 1

// Matroska allows IDs of up to 4 bytes and sizes of up to 8.
constexpr int kMaxIdBytes = 4;
constexpr int kMaxSizeBytes = 8;
constexpr std::size_t kMaxUnsignedBytes = 8;

// The bytes of a variable-length integer, told by its first byte: one more
// than its leading zero bits. 0 for a first byte of 0 (more than 8 bytes).
int vint_length(unsigned char first) {
    for (int length = 1; length <= 8; ++length)
        if ((first & (0x80u >> (length - 1))) != 0) return length;
    return 0;
}

// A part of the buffer, [at, end); reading moves `at` forward and never
// past `end`.
class Cursor {
public:
    Cursor() = default;
    Cursor(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) {}

    bool at_end() const { return at_ == end_; }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

    // An element ID, its length marker kept. False when it is cut, longer
    // than 4 bytes, or one of the values reserved as never an ID (all value
    // bits 0 or all 1).
    bool read_id(std::uint32_t& id) {
        if (at_end()) return false;
        const int length = vint_length(*at_);
        if (length == 0 || length > kMaxIdBytes || remaining() < static_cast<std::size_t>(length)) return false;
        std::uint32_t value = 0;
        for (int i = 0; i < length; ++i) value = (value << 8) | at_[i];
        const std::uint32_t marker = 1u << (7 * length);
        const std::uint32_t data = value & (marker - 1);
        if (data == 0 || data == marker - 1) return false;
        at_ += length;
        id = value;
        return true;
    }

    // An element's data size, its length marker removed. `unknown` when all
    // its value bits are 1: the element runs on to its parent's end.
    bool read_size(std::uint64_t& size, bool& unknown) {
        if (at_end()) return false;
        const int length = vint_length(*at_);
        if (length == 0 || length > kMaxSizeBytes || remaining() < static_cast<std::size_t>(length)) return false;
        const std::uint64_t marker = std::uint64_t{1} << (7 * length);
        std::uint64_t value = *at_ & (0xFFu >> length);
        for (int i = 1; i < length; ++i) value = (value << 8) | at_[i];
        at_ += length;
        unknown = value == marker - 1;
        size = value;
        return true;
    }

    // An element's size and then its data, which must be of known size and
    // lie wholly inside this part.
    bool read_known_data(Cursor& data) {
        std::uint64_t size = 0;
        bool unknown = false;
        if (!read_size(size, unknown) || unknown || size > remaining()) return false;
        data = Cursor(at_, at_ + size);
        at_ += size;
        return true;
    }

    // The next `size` bytes or what remains of them.
    Cursor take_at_most(std::uint64_t size) {
        const std::size_t n = size < remaining() ? static_cast<std::size_t>(size) : remaining();
        const Cursor part(at_, at_ + n);
        at_ += n;
        return part;
    }

    // The remaining bytes read as an unsigned integer (big-endian, 0 to 8
    // bytes; none is 0).
    bool unsigned_value(std::uint64_t& value) const {
        if (remaining() > kMaxUnsignedBytes) return false;
        value = 0;
        for (const unsigned char* p = at_; p != end_; ++p) value = (value << 8) | *p;
        return true;
    }

    // Whether the remaining bytes are `text`, with any NULs that pad them.
    bool is_string(const char* text) const {
        std::size_t n = remaining();
        while (n > 0 && at_[n - 1] == 0) --n;
        return n == std::strlen(text) && std::memcmp(at_, text, n) == 0;
    }

private:
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
};

// One child of a master element: its ID and its data.
struct Child {
    std::uint32_t id = 0;
    Cursor data;
};

// Calls visit(child) for each child of the master element whose data is
// `parent`, in order. False as soon as a child is malformed or visit says
// false. Below the Segment every element must have a known size that stays
// inside its parent.
template <typename Visit>
bool for_each_child(Cursor parent, Visit visit) {
    while (!parent.at_end()) {
        Child child;
        if (!parent.read_id(child.id) || !parent.read_known_data(child.data) || !visit(child)) return false;
    }
    return true;
}

// The EBML header's data: its DocType must be "webm" or "matroska".
bool is_matroska_doc_type(Cursor header) {
    bool seen = false;
    bool matroska = false;
    const bool well_formed = for_each_child(header, [&](const Child& child) {
        if (child.id != kDocTypeId) return true;
        if (seen) return false;  // a second DocType: which one is meant?
        seen = true;
        matroska = child.data.is_string("webm") || child.data.is_string("matroska");
        return true;
    });
    return well_formed && matroska;
}

enum class Codec : unsigned char { missing, vp8, vp9, other };

// What one TrackEntry says.
struct Track {
    std::uint64_t type = 0;
    Codec codec = Codec::missing;
    std::uint64_t alpha_mode = 0;  // 0 when the Video element has none
};

// The AlphaMode inside a Video element; false when malformed or repeated.
bool read_alpha_mode(Cursor video, std::uint64_t& alpha_mode) {
    bool seen = false;
    return for_each_child(video, [&](const Child& child) {
        if (child.id != kAlphaModeId) return true;
        if (seen || !child.data.unsigned_value(alpha_mode)) return false;
        seen = true;
        return true;
    });
}

// False when the entry is malformed, repeats one of these elements or
// lacks its TrackType or CodecID.
bool read_track(Cursor entry, Track& track) {
    bool have_type = false;
    bool have_video = false;
    const bool well_formed = for_each_child(entry, [&](const Child& child) {
        if (child.id == kTrackTypeId) {
            if (have_type || !child.data.unsigned_value(track.type)) return false;
            have_type = true;
        } else if (child.id == kCodecIdId) {
            if (track.codec != Codec::missing) return false;
            track.codec = child.data.is_string("V_VP8")   ? Codec::vp8
                          : child.data.is_string("V_VP9") ? Codec::vp9
                                                          : Codec::other;
        } else if (child.id == kVideoId) {
            if (have_video || !read_alpha_mode(child.data, track.alpha_mode)) return false;
            have_video = true;
        }
        return true;
    });
    return well_formed && have_type && track.codec != Codec::missing;
}

AlphaCodec alpha_of(const Track& track) {
    if (track.alpha_mode != kAlphaInBlockAdditions) return AlphaCodec::none;
    if (track.codec == Codec::vp8) return AlphaCodec::vp8;
    if (track.codec == Codec::vp9) return AlphaCodec::vp9;
    return AlphaCodec::none;
}

// The answer of the Tracks element: its first video track decides. Every
// TrackEntry is read, so a damaged one after it still gives none.
AlphaCodec read_tracks(Cursor tracks) {
    bool decided = false;
    AlphaCodec alpha = AlphaCodec::none;
    const bool well_formed = for_each_child(tracks, [&](const Child& child) {
        if (child.id != kTrackEntryId) return true;
        Track track;
        if (!read_track(child.data, track)) return false;
        if (!decided && track.type == kVideoTrackType) {
            decided = true;
            alpha = alpha_of(track);
        }
        return true;
    });
    return well_formed ? alpha : AlphaCodec::none;
}

// The Segment's children in order, up to the first Cluster, which is never
// entered (its size is often unknown). The answer of the Tracks counts only
// once a Cluster follows it: a header that ends before its first picture
// was not read whole.
AlphaCodec read_segment(Cursor segment) {
    bool have_tracks = false;
    AlphaCodec alpha = AlphaCodec::none;
    while (true) {
        std::uint32_t id = 0;
        if (!segment.read_id(id)) return AlphaCodec::none;  // cut, damaged, or the end before a Cluster
        if (id == kClusterId) return have_tracks ? alpha : AlphaCodec::none;
        Cursor data;
        if (!segment.read_known_data(data)) return AlphaCodec::none;
        if (id != kTracksId) continue;             // SeekHead, Info, Void, Tags, Chapters, ...
        if (have_tracks) return AlphaCodec::none;  // a second Tracks: which one is meant?
        have_tracks = true;
        alpha = read_tracks(data);
        if (alpha == AlphaCodec::none) return alpha;
    }
}

AlphaCodec read_matroska(Cursor file) {
    std::uint32_t id = 0;
    Cursor header;
    if (!file.read_id(id) || id != kEbmlHeaderId || !file.read_known_data(header) || !is_matroska_doc_type(header))
        return AlphaCodec::none;
    std::uint64_t size = 0;
    bool unknown = false;
    if (!file.read_id(id) || id != kSegmentId || !file.read_size(size, unknown)) return AlphaCodec::none;
    // Only the Segment may run past the buffer or have an unknown size (as
    // streamed WebM, browser recordings among them, has it): both reach
    // the end of what was read.
    return read_segment(unknown ? file : file.take_at_most(size));
}

bool starts_as_gif(const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t kSignatureBytes = 6;
    return size >= kSignatureBytes &&
           (std::memcmp(bytes, "GIF87a", kSignatureBytes) == 0 || std::memcmp(bytes, "GIF89a", kSignatureBytes) == 0);
}

}  // namespace

ClipStart inspect_clip_start(const unsigned char* bytes, std::size_t size) noexcept {
    if (bytes == nullptr) size = 0;
    if (size > kClipStartBytes) size = kClipStartBytes;
    return {starts_as_gif(bytes, size), read_matroska(Cursor(bytes, bytes + size))};
}

}  // namespace ffmpeg_import
