#include "importer/clip/containers/matroska_block.h"

namespace ffmpeg_import {
namespace {

using namespace ebml;

constexpr std::uint32_t kClusterId = 0x1F43B675;
constexpr std::uint32_t kSimpleBlockId = 0xA3;
constexpr std::uint32_t kBlockGroupId = 0xA0;
constexpr std::uint32_t kBlockId = 0xA1;
// A block's header: its track number (a variable-length integer of up to 8
// bytes), a 16-bit timecode and the flags, whose bits 1 and 2 are its
// lacing.
constexpr std::size_t kMaxBlockHeaderBytes = 8 + 2 + 1;

enum class BlockOf : unsigned char { another_track, track, unreadable };

// Whose a block is; its frame when it is the track's and not laced.
BlockOf frame_of(ClipBytes& clip, const Element& block, std::uint64_t track, Element* frame) {
    std::size_t got = 0;
    const unsigned char* header = clip.view(block.data, kMaxBlockHeaderBytes, &got);
    if (header == nullptr) return BlockOf::unreadable;
    const int length = vint_length(header[0]);
    if (length == 0 || got < static_cast<std::size_t>(length) + 3) return BlockOf::unreadable;
    std::uint64_t number = header[0] & (0xFFu >> length);
    for (int i = 1; i < length; ++i) number = (number << 8) | header[i];
    if (number != track) return BlockOf::another_track;
    const unsigned char flags = header[length + 2];
    frame->data = block.data + static_cast<std::uint64_t>(length) + 3;
    frame->end = block.end;
    return (flags & 0x06) == 0 && frame->data <= frame->end ? BlockOf::track : BlockOf::unreadable;
}

// The Block of a BlockGroup, wherever it lies among its children.
bool block_of_group(ClipBytes& clip, const Element& group, Element* block) {
    bool found = false;
    for_each_child(clip, group, [&](const Element& part) {
        if (part.id != kBlockId) return true;
        *block = part;
        found = true;
        return false;
    });
    return found;
}

}  // namespace

bool find_first_frame(ClipBytes& clip, const Element& segment, std::uint64_t from, std::uint64_t track,
                      Element* frame) noexcept {
    const int reads_before = clip.reads();
    // While `at` lies before it, the walk is inside a Cluster; one of
    // unknown size runs to the Segment's end, the next Cluster met as one
    // of its children.
    std::uint64_t cluster_end = 0;
    for (std::uint64_t at = from; at < segment.end;) {
        if (clip.reads() - reads_before > kMaxFirstFrameSearchReads) return false;
        const bool in_cluster = at < cluster_end;
        Element child;
        if (!read_element(clip, at, in_cluster ? cluster_end : segment.end, &child)) return false;
        if (child.id == kClusterId) {
            cluster_end = child.end;
            at = child.data;
            continue;
        }
        if (child.unknown) return false;
        at = child.end;
        if (!in_cluster) continue;  // Cues, Tags and the like between Clusters
        Element block = child;
        if (child.id == kBlockGroupId) {
            if (!block_of_group(clip, child, &block)) continue;
        } else if (child.id != kSimpleBlockId) {
            continue;
        }
        switch (frame_of(clip, block, track, frame)) {
            case BlockOf::another_track: continue;
            case BlockOf::track: return true;
            case BlockOf::unreadable: return false;
        }
    }
    return false;
}

}  // namespace ffmpeg_import
