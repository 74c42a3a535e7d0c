#include "importer/clip_header/mp4_header.h"

#include <algorithm>
#include <cstdint>

// The walk follows a fixed path, file > moov > trak > mdia > minf > stbl >
// stsd > sample entry > colr: no box is entered unless it is the next one
// on it, so the walk is never deeper than those eight boxes, however deeply
// a file nests its own, and it has no recursion. Every box header read is
// a step of the clip's budget, and every box is jumped over by its size, so
// the work is bounded too.

namespace ffmpeg_import {
namespace {

constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr std::uint32_t kFtyp = fourcc("ftyp");
constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kMdat = fourcc("mdat");
constexpr std::uint32_t kWide = fourcc("wide");
constexpr std::uint32_t kFree = fourcc("free");
constexpr std::uint32_t kSkip = fourcc("skip");
constexpr std::uint32_t kPnot = fourcc("pnot");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kHdlr = fourcc("hdlr");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kStsd = fourcc("stsd");
constexpr std::uint32_t kColr = fourcc("colr");
constexpr std::uint32_t kVide = fourcc("vide");
constexpr std::uint32_t kNclx = fourcc("nclx");
constexpr std::uint32_t kNclc = fourcc("nclc");

// A box's size and type; with a size of 1, its 64-bit size follows.
constexpr std::size_t kBoxHeaderBytes = 8;
constexpr std::size_t kLargeBoxHeaderBytes = 16;
// hdlr: version and flags, pre_defined (QuickTime's component type),
// handler_type.
constexpr std::size_t kHdlrBytes = 12;
// stsd: version and flags, entry_count.
constexpr std::size_t kStsdBytes = 8;
// A sample entry's reserved bytes and data_reference_index (8), then the
// VisualSampleEntry's fields (70), before its child boxes. QuickTime's image
// description has the same 78 bytes.
constexpr std::uint64_t kVisualSampleEntryBytes = 78;
// colr: colour_type, then primaries, transfer and matrix (u16 each), then
// for nclx a byte whose top bit is full_range_flag.
constexpr std::size_t kColourTypeBytes = 4;
constexpr std::size_t kNclcBytes = 10;
constexpr std::size_t kNclxBytes = 11;

std::uint16_t be16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]); }

std::uint32_t be32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::uint64_t be64(const unsigned char* bytes) { return std::uint64_t{be32(bytes)} << 32 | be32(bytes + 4); }

// A box: its type and where its data lies in the file, [data, end).
struct Box {
    std::uint32_t type = 0;
    std::uint64_t data = 0;
    std::uint64_t end = 0;
};

// The header of the box at `at`, inside a parent that ends at `limit`: the
// box must end by `limit` too, and a size of 0 means it runs to it. False
// when the header is cut, its size smaller than the header or past
// `limit`, or the steps are spent.
bool read_box(ClipBytes& clip, std::uint64_t at, std::uint64_t limit, Box* box) {
    if (at >= limit || limit - at < kBoxHeaderBytes || !clip.step()) return false;
    std::size_t got = 0;
    const unsigned char* header = clip.view(at, kLargeBoxHeaderBytes, &got);
    if (header == nullptr || got < kBoxHeaderBytes) return false;
    std::uint64_t size = be32(header);
    std::uint64_t header_bytes = kBoxHeaderBytes;
    if (size == 1) {
        if (got < kLargeBoxHeaderBytes) return false;
        size = be64(header + kBoxHeaderBytes);
        header_bytes = kLargeBoxHeaderBytes;
    } else if (size == 0) {
        size = limit - at;
    }
    if (size < header_bytes || size > limit - at) return false;
    box->type = be32(header + 4);
    box->data = at + header_bytes;
    box->end = at + size;
    return true;
}

// How a walk over a box's children went, or what one child tells it.
enum class Walk : unsigned char {
    on,      // go on to the next child; of a whole walk, every child was seen
    done,    // what was looked for is found: stop here
    broken,  // a box is malformed or the budget spent: stop, nothing known
};

// Calls visit(child) for each child of `parent` in order, until one says
// done or broken. Fewer bytes than a box header at the end of a parent are
// no box: FFmpeg's MOV writer ends a DNxHD sample entry with four zero
// bytes, as Avid's tools do, and FFmpeg's reader passes over such a tail.
template <typename Visit>
Walk for_each_child(ClipBytes& clip, const Box& parent, Visit visit) {
    for (std::uint64_t at = parent.data; at < parent.end && parent.end - at >= kBoxHeaderBytes;) {
        Box child;
        if (!read_box(clip, at, parent.end, &child)) return Walk::broken;
        const Walk walk = visit(child);
        if (walk != Walk::on) return walk;
        at = child.end;
    }
    return Walk::on;
}

// The first child of `parent` of this type: done when found, on when there
// is none.
Walk find_child(ClipBytes& clip, const Box& parent, std::uint32_t type, Box* found) {
    return for_each_child(clip, parent, [&](const Box& child) {
        if (child.type != type) return Walk::on;
        *found = child;
        return Walk::done;
    });
}

// Code points past 255 are none that Colour can hold.
std::uint8_t code_point(std::uint16_t value) {
    return value > 255 ? Colour::kUnspecified : static_cast<std::uint8_t>(value);
}

// One colr box: done with the colour for nclx and nclc; on for an ICC
// profile (prof, rICC) or a type not known, which tell none of these
// values; broken when the box is too short for its type.
Walk read_colr(ClipBytes& clip, const Box& colr, Colour* colour) {
    const std::uint64_t size = colr.end - colr.data;
    if (size < kColourTypeBytes) return Walk::broken;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, kNclxBytes));
    const unsigned char* bytes = clip.exactly(colr.data, wanted);
    if (bytes == nullptr) return Walk::broken;
    const std::uint32_t type = be32(bytes);
    const bool nclx = type == kNclx;
    if (!nclx && type != kNclc) return Walk::on;
    if (wanted < (nclx ? kNclxBytes : kNclcBytes)) return Walk::broken;
    colour->primaries = code_point(be16(bytes + 4));
    colour->transfer = code_point(be16(bytes + 6));
    colour->matrix = code_point(be16(bytes + 8));
    if (nclx) colour->range = (bytes[10] & 0x80) != 0 ? Colour::Range::full : Colour::Range::limited;
    return Walk::done;
}

// The colour of the track whose media box is `mdia`, from the colr box of
// type nclx or nclc of its first sample entry, whose children are all read.
// Two such boxes should not be; ISO asks for the most accurate first,
// FFmpeg's demuxer lets the last win: which one is meant? Neither.
bool read_track_colour(ClipBytes& clip, const Box& mdia, Colour* colour) {
    Box minf;
    Box stbl;
    Box stsd;
    if (find_child(clip, mdia, kMinf, &minf) != Walk::done || find_child(clip, minf, kStbl, &stbl) != Walk::done ||
        find_child(clip, stbl, kStsd, &stsd) != Walk::done || stsd.end - stsd.data < kStsdBytes)
        return false;
    const unsigned char* fields = clip.exactly(stsd.data, kStsdBytes);
    if (fields == nullptr || be32(fields + 4) == 0) return false;
    Box entry;
    if (!read_box(clip, stsd.data + kStsdBytes, stsd.end, &entry) || entry.end - entry.data < kVisualSampleEntryBytes)
        return false;
    const Box children{entry.type, entry.data + kVisualSampleEntryBytes, entry.end};
    Colour found;
    int descriptions = 0;
    const Walk walk = for_each_child(clip, children, [&](const Box& child) {
        if (child.type != kColr) return Walk::on;
        const Walk read = read_colr(clip, child, &found);
        if (read != Walk::done) return read;
        ++descriptions;
        return Walk::on;
    });
    if (walk != Walk::on || descriptions != 1) return false;
    *colour = found;
    return true;
}

// Whether `trak` holds video: its mdia's hdlr says vide. done, with its
// mdia, when it does; on when it does not, or has no mdia or hdlr to say.
Walk find_video_media(ClipBytes& clip, const Box& trak, Box* mdia) {
    const Walk media = find_child(clip, trak, kMdia, mdia);
    if (media != Walk::done) return media;
    Box hdlr;
    const Walk handler = find_child(clip, *mdia, kHdlr, &hdlr);
    if (handler != Walk::done) return handler;
    if (hdlr.end - hdlr.data < kHdlrBytes) return Walk::broken;
    const unsigned char* fields = clip.exactly(hdlr.data, kHdlrBytes);
    if (fields == nullptr) return Walk::broken;
    return be32(fields + 8) == kVide ? Walk::done : Walk::on;
}

// The first video track decides, with a colour or without; the tracks
// after it are looked at until a second video track shows, or there is
// none. False when a box before that first track is damaged or the budget
// spent. After it, the same leaves the colour as it is but the rest
// unknown: taken as several video tracks, so that the command names the
// first, the one whose colour was read.
bool read_video_tracks(ClipBytes& clip, const Box& moov, Mp4Facts* facts) {
    int video_tracks = 0;
    const Walk walk = for_each_child(clip, moov, [&](const Box& trak) {
        if (trak.type != kTrak) return Walk::on;
        clip.grant_read();
        Box mdia;
        const Walk video = find_video_media(clip, trak, &mdia);
        if (video != Walk::done) return video;
        if (++video_tracks == 1) {
            if (!read_track_colour(clip, mdia, &facts->colour)) facts->colour = Colour{};
            return Walk::on;
        }
        facts->several_video_tracks = true;
        return Walk::done;
    });
    if (video_tracks == 0) return false;
    if (walk == Walk::broken) facts->several_video_tracks = true;
    return true;
}

// MP4 files begin with ftyp, and so do QuickTime files written since. Older
// QuickTime files have none and begin with the movie or its media data, or
// with the wide, free or skip box kept as room for a 64-bit size, or with
// pnot, the reference to a preview.
bool begins_mp4(std::uint32_t type) {
    return type == kFtyp || type == kMoov || type == kMdat || type == kWide || type == kFree || type == kSkip ||
           type == kPnot;
}

}  // namespace

Mp4Facts read_mp4_header(ClipBytes& clip) noexcept {
    const Box file{0, 0, clip.size()};
    Box first;
    Box moov;
    if (!read_box(clip, 0, file.end, &first) || !begins_mp4(first.type) ||
        find_child(clip, file, kMoov, &moov) != Walk::done)
        return {};
    Mp4Facts facts;
    if (!read_video_tracks(clip, moov, &facts)) return {};
    return facts;
}

}  // namespace ffmpeg_import
