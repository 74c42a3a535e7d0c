#include "importer/clip/codecs/first_frame.h"

#include <algorithm>

#include "importer/clip/codecs/av1_obus.h"
#include "importer/clip/codecs/av1_sequence.h"
#include "importer/clip/codecs/h264_parameters.h"
#include "importer/clip/codecs/hevc_parameters.h"
#include "importer/clip/codecs/vp9_frame_header.h"

namespace ffmpeg_import {
namespace {

// The units of one access unit or temporal unit looked at, at most.
constexpr int kMaxUnits = 64;
// Enough of a slice for the fields before its PPS id.
constexpr std::size_t kSliceHeaderBytes = 24;
// A metadata OBU's type and fields, with room to spare.
constexpr std::size_t kMetadataBytes = 64;

// Up to `wanted` bytes at `at`, never past `end`: as many as the window
// can hold.
ByteSpan bytes_at(ClipBytes& clip, std::uint64_t at, std::uint64_t end, std::uint64_t wanted) {
    std::size_t got = 0;
    const std::uint64_t size = std::min({wanted, end - at, std::uint64_t{ClipBytes::kWindowBytes}});
    const unsigned char* bytes = clip.view(at, static_cast<std::size_t>(size), &got);
    return bytes == nullptr ? ByteSpan{} : ByteSpan{bytes, got};
}

// A unit that is needed, as far as the window holds it where it holds it
// whole or half a window of it; a window at its start otherwise.
ByteSpan unit_at(ClipBytes& clip, std::uint64_t at, std::uint64_t end) {
    const std::uint64_t whole = std::min<std::uint64_t>(end - at, ClipBytes::kWindowBytes);
    std::size_t got = 0;
    const unsigned char* held = clip.view_held(at, static_cast<std::size_t>(whole), &got);
    if (held != nullptr && (got == whole || got >= ClipBytes::kWindowBytes / 2)) return {held, got};
    return bytes_at(clip, at, end, whole);
}

// One NAL unit of the first access unit: false at its first slice.
bool read_nal_unit(ClipBytes& clip, std::uint64_t at, std::uint64_t end, CodecConfiguration* stream) {
    const bool hevc = stream->codec == VideoCodec::hevc;
    const ByteSpan header = bytes_at(clip, at, end, hevc ? 2 : 1);
    if (header.size < (hevc ? 2u : 1u)) return true;
    if (hevc ? is_hevc_slice(header) : is_h264_slice(header)) {
        const ByteSpan slice = bytes_at(clip, at, end, kSliceHeaderBytes);
        stream->first_slice_pps = hevc ? read_hevc_slice_pps(slice) : read_h264_slice_pps(slice);
        return false;
    }
    const unsigned type = hevc ? (header.data[0] >> 1) & 0x3F : h264_nal_type(header);
    constexpr unsigned kHevcSps = 33, kHevcPps = 34, kH264Sei = 6, kH264Sps = 7, kH264Pps = 8;
    const bool wanted = hevc ? type == kHevcSps || type == kHevcPps || is_hevc_prefix_sei(header)
                             : type == kH264Sei || type == kH264Sps || type == kH264Pps;
    if (!wanted) return true;
    const ByteSpan nal = unit_at(clip, at, end);
    if (hevc) {
        if (type == kHevcSps) stream->sets.add_sps(read_hevc_sps(nal));
        else if (type == kHevcPps) stream->sets.add_pps(read_hevc_pps(nal));
        else read_hevc_sei(nal, &stream->sei);
    } else if (nal.size > 1) {
        if (type == kH264Sps) stream->sets.add_sps(read_h264_sps(nal));
        else if (type == kH264Pps) stream->sets.add_pps(read_h264_pps(nal));
        else read_sei_messages({nal.data + 1, nal.size - 1}, &stream->sei);
    }
    return true;
}

// NAL units after their sizes, up to the first slice.
void read_access_unit(ClipBytes& clip, std::uint64_t at, std::uint64_t end, CodecConfiguration* stream) {
    const auto size_bytes = static_cast<std::uint64_t>(stream->nal_length_bytes);
    if (size_bytes < 1 || size_bytes > 4) return;
    for (int units = 0; units < kMaxUnits && end - at > size_bytes && clip.step(); ++units) {
        const ByteSpan field = bytes_at(clip, at, end, size_bytes);
        if (field.size != size_bytes) return;
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < field.size; ++i) length = length << 8 | field.data[i];
        at += size_bytes;
        if (length > end - at) return;
        if (length > 0 && !read_nal_unit(clip, at, at + length, stream)) return;
        at += length;
    }
}

// OBUs up to the first frame: the sequence header and the metadata.
void read_temporal_unit(ClipBytes& clip, std::uint64_t at, std::uint64_t end, CodecConfiguration* stream) {
    for (int units = 0; units < kMaxUnits && at < end && clip.step(); ++units) {
        ObuHeader obu;
        if (!read_obu_header(bytes_at(clip, at, end, kMaxObuHeaderBytes), &obu)) return;
        at += obu.header_bytes;
        // The last OBU of a sample may leave out its size: it runs to the end.
        const std::uint64_t size = obu.sized ? obu.payload_bytes : end - at;
        if (size > end - at) return;
        if (obu.type == kAv1FrameObu || obu.type == kAv1FrameHeaderObu) return;
        if (obu.type == kAv1SequenceHeaderObu) {
            const StreamColour colour = read_av1_sequence_header(unit_at(clip, at, at + size));
            if (colour.ranged) stream->colour = colour;
        } else if (obu.type == kAv1MetadataObu) {
            read_av1_metadata(bytes_at(clip, at, at + size, kMetadataBytes), &stream->brightness);
        }
        at += size;
    }
}

// The key frame's matrix and range over what the vpcC said.
void read_vp9_frame(ClipBytes& clip, std::uint64_t at, std::uint64_t end, CodecConfiguration* stream) {
    const StreamColour frame = read_vp9_frame_colour(bytes_at(clip, at, end, kVp9ColourHeaderBytes));
    if (!frame.ranged) return;
    StreamColour& colour = stream->colour;
    colour.described = true;
    if (frame.matrix != Colour::kUnspecified) colour.matrix = frame.matrix;
    colour.ranged = true;
    colour.full_range = frame.full_range;
}

}  // namespace

void read_first_frame(ClipBytes& clip, std::uint64_t offset, std::uint64_t size,
                      CodecConfiguration* configuration) noexcept {
    if (offset > clip.size() || size > clip.size() - offset) size = offset > clip.size() ? 0 : clip.size() - offset;
    const std::uint64_t end = offset + size;
    switch (configuration->codec) {
        case VideoCodec::h264:
        case VideoCodec::hevc: read_access_unit(clip, offset, end, configuration); break;
        case VideoCodec::av1: read_temporal_unit(clip, offset, end, configuration); break;
        case VideoCodec::vp9: read_vp9_frame(clip, offset, end, configuration); break;
        case VideoCodec::other: break;
    }
}

}  // namespace ffmpeg_import
