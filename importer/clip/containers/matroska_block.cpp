#include "importer/clip/containers/matroska_block.h"

#include <algorithm>

#include "importer/clip/codecs/hevc_parameters.h"

namespace ffmpeg_import {
namespace {

using namespace ebml;

constexpr std::uint32_t kSimpleBlockId = 0xA3;
constexpr std::uint32_t kBlockGroupId = 0xA0;
constexpr std::uint32_t kBlockId = 0xA1;
// The blocks of other tracks (audio, subtitles) passed over before the
// video's first.
constexpr int kMaxBlocks = 16;
// A block's header: its track number (a variable-length integer of up to 8
// bytes), a 16-bit timecode and the flags, whose bits 1 and 2 are its
// lacing.
constexpr std::size_t kMaxBlockHeaderBytes = 8 + 2 + 1;

// A block's frame, when the block is of `track` and not laced.
bool frame_of(ClipBytes& clip, const Element& block, std::uint64_t track, Element* frame) {
    std::size_t got = 0;
    const unsigned char* header = clip.view(block.data, kMaxBlockHeaderBytes, &got);
    if (header == nullptr) return false;
    const int length = vint_length(header[0]);
    if (length == 0 || got < static_cast<std::size_t>(length) + 3) return false;
    std::uint64_t number = header[0] & (0xFFu >> length);
    for (int i = 1; i < length; ++i) number = (number << 8) | header[i];
    const unsigned char flags = header[length + 2];
    if (number != track || (flags & 0x06) != 0) return false;
    frame->data = block.data + static_cast<std::uint64_t>(length) + 3;
    frame->end = block.end;
    return frame->data <= frame->end;
}

}  // namespace

Brightness read_first_block_brightness(ClipBytes& clip, const Element& cluster, std::uint64_t track,
                                       int nal_length_bytes) noexcept {
    int blocks = 0;
    for (std::uint64_t at = cluster.data; at < cluster.end && blocks < kMaxBlocks;) {
        Element child;
        if (!read_element(clip, at, cluster.end, &child) || child.unknown) return {};
        at = child.end;
        Element block = child;
        if (child.id == kBlockGroupId) {
            // The BlockGroup's Block, wherever it lies among its children.
            bool found = false;
            for_each_child(clip, child, [&](const Element& part) {
                if (part.id != kBlockId) return true;
                block = part;
                found = true;
                return false;
            });
            if (!found) continue;
        } else if (child.id != kSimpleBlockId) {
            continue;
        }
        ++blocks;
        Element frame;
        if (!frame_of(clip, block, track, &frame)) continue;
        // As much of the frame as the window holds, where it holds its
        // start: the SEI comes before the pictures.
        std::size_t got = 0;
        const unsigned char* bytes = clip.view_held(
            frame.data, static_cast<std::size_t>(std::min<std::uint64_t>(frame.end - frame.data, ClipBytes::kWindowBytes)),
            &got);
        return bytes == nullptr ? Brightness{} : read_hevc_access_unit({bytes, got}, nal_length_bytes);
    }
    return {};
}

}  // namespace ffmpeg_import
