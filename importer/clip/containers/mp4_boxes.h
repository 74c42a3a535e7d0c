// The boxes of an MP4 or QuickTime file as the header readers walk them:
// each box's header read through the clip's window, its size checked
// against its parent's, and every child visited in order, each a step of
// the clip's budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "importer/clip/bytes/big_endian.h"
#include "importer/clip/bytes/clip_bytes.h"

namespace ffmpeg_import::mp4 {

inline constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// A box's size and type; with a size of 1, its 64-bit size follows.
inline constexpr std::size_t kBoxHeaderBytes = 8;
inline constexpr std::size_t kLargeBoxHeaderBytes = 16;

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
inline bool read_box(ClipBytes& clip, std::uint64_t at, std::uint64_t limit, Box* box) {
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

// As for_each_child, but over the children of a sample entry as FFmpeg's
// reader takes them: a child whose size is smaller than its header ends
// the children, those before it kept, and one that runs past the entry is
// cut at its end. A largesize of 8, as a size of 0, runs to the end. Only
// a header the end of the file cuts, or the budget spent, is broken.
template <typename Visit>
Walk for_each_child_as_ffmpeg(ClipBytes& clip, const Box& parent, Visit visit) {
    for (std::uint64_t at = parent.data; at < parent.end && parent.end - at >= kBoxHeaderBytes;) {
        if (!clip.step()) return Walk::broken;
        const std::uint64_t room = parent.end - at;
        std::size_t got = 0;
        const unsigned char* header = clip.view(at, kLargeBoxHeaderBytes, &got);
        if (header == nullptr || got < kBoxHeaderBytes) return Walk::broken;
        std::uint64_t size = be32(header);
        std::uint64_t header_bytes = kBoxHeaderBytes;
        if (size == 1) {
            if (room < kLargeBoxHeaderBytes) return Walk::on;
            if (got < kLargeBoxHeaderBytes) return Walk::broken;
            size = be64(header + kBoxHeaderBytes);
            header_bytes = kLargeBoxHeaderBytes;
            if (size == kBoxHeaderBytes) size = room;
        } else if (size == 0) {
            size = room;
        }
        if (size < header_bytes) return Walk::on;
        const Box child{be32(header + 4), at + header_bytes, at + (size < room ? size : room)};
        const Walk walk = visit(child);
        if (walk != Walk::on) return walk;
        at = child.end;
    }
    return Walk::on;
}

// The first child of `parent` of this type: done when found, on when there
// is none.
inline Walk find_child(ClipBytes& clip, const Box& parent, std::uint32_t type, Box* found) {
    return for_each_child(clip, parent, [&](const Box& child) {
        if (child.type != type) return Walk::on;
        *found = child;
        return Walk::done;
    });
}


}  // namespace ffmpeg_import::mp4
