#include "importer/clip/containers/mp4_sample_entry.h"

#include <algorithm>

namespace ffmpeg_import {
namespace {

using namespace mp4;

constexpr std::uint32_t kColr = fourcc("colr");
constexpr std::uint32_t kNclx = fourcc("nclx");
constexpr std::uint32_t kNclc = fourcc("nclc");
constexpr std::uint32_t kAvcC = fourcc("avcC");
constexpr std::uint32_t kHvcC = fourcc("hvcC");
constexpr std::uint32_t kAv1C = fourcc("av1C");
constexpr std::uint32_t kVpcC = fourcc("vpcC");
constexpr std::uint32_t kClli = fourcc("clli");
constexpr std::uint32_t kCoLL = fourcc("CoLL");
constexpr std::uint32_t kMdcv = fourcc("mdcv");
constexpr std::uint32_t kSmDm = fourcc("SmDm");

// colr: colour_type, then primaries, transfer and matrix (u16 each), then
// for nclx a byte whose top bit is full_range_flag.
constexpr std::size_t kColourTypeBytes = 4;
constexpr std::size_t kNclcBytes = 10;
constexpr std::size_t kNclxBytes = 11;
// clli: max_content_light_level, max_pic_average_light_level (u16 each);
// CoLL the same after a version and flags.
constexpr std::size_t kClliBytes = 4;
constexpr std::size_t kFullBoxBytes = 4;
// mdcv: three primaries and the white point (u16 pairs), then the
// maximum luminance in 0.0001 cd/m2 (u32) and the minimum; SmDm the same
// after a version and flags, its maximum in 1/256 cd/m2.
constexpr std::size_t kMdcvPeakAt = 16;
constexpr std::size_t kMdcvBytes = 24;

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

VideoCodec codec_of(std::uint32_t type) {
    switch (type) {
        case kAvcC: return VideoCodec::h264;
        case kHvcC: return VideoCodec::hevc;
        case kAv1C: return VideoCodec::av1;
        case kVpcC: return VideoCodec::vp9;
        default: return VideoCodec::other;
    }
}

// The box's data, as much of it as the window holds: without a read when
// the window already holds it whole.
ByteSpan data_of(ClipBytes& clip, const Box& box) {
    std::size_t got = 0;
    const unsigned char* bytes = clip.view(box.data, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                         box.end - box.data, ClipBytes::kWindowBytes)),
                                           &got);
    return {bytes, got};
}

// MaxCLL from clli or CoLL (after `skip` bytes of version and flags).
void read_light_level(ClipBytes& clip, const Box& box, std::size_t skip, Brightness* brightness) {
    if (brightness->max_content_light != 0 || box.end - box.data < skip + kClliBytes) return;
    const unsigned char* bytes = clip.exactly(box.data + skip, kClliBytes);
    if (bytes != nullptr) brightness->max_content_light = be16(bytes);
}

// The mastering peak from mdcv (0.0001 cd/m2) or SmDm (after its version
// and flags, 1/256 cd/m2), rounded to cd/m2.
void read_mastering(ClipBytes& clip, const Box& box, std::size_t skip, std::uint32_t units,
                    Brightness* brightness) {
    if (brightness->mastering_peak != 0 || box.end - box.data < skip + kMdcvBytes) return;
    const unsigned char* bytes = clip.exactly(box.data + skip + kMdcvPeakAt, 4);
    if (bytes != nullptr)
        brightness->mastering_peak = static_cast<std::uint32_t>((std::uint64_t{be32(bytes)} + units / 2) / units);
}

}  // namespace

bool read_sample_entry(ClipBytes& clip, const Box& children, SampleEntryFacts* facts) noexcept {
    // Two colr boxes of nclx or nclc should not be; ISO asks for the most
    // accurate first, FFmpeg's demuxer lets the last win: which one is
    // meant? Neither.
    Colour found;
    int descriptions = 0;
    const Walk walk = for_each_child_as_ffmpeg(clip, children, [&](const Box& child) {
        if (child.type == kColr) {
            const Walk read = read_colr(clip, child, &found);
            if (read != Walk::done) return read;
            ++descriptions;
        } else if (const VideoCodec codec = codec_of(child.type);
                   codec != VideoCodec::other && facts->codec == VideoCodec::other) {
            facts->codec = codec;
            facts->configuration_box = child;
        } else if (child.type == kClli || child.type == kCoLL) {
            read_light_level(clip, child, child.type == kCoLL ? kFullBoxBytes : 0, &facts->brightness);
        } else if (child.type == kMdcv || child.type == kSmDm) {
            if (child.type == kMdcv) read_mastering(clip, child, 0, 10000, &facts->brightness);
            else read_mastering(clip, child, kFullBoxBytes, 256, &facts->brightness);
        }
        return Walk::on;
    });
    if (walk != Walk::on) return false;
    if (descriptions == 1) facts->container = found;
    return true;
}

void read_configuration(ClipBytes& clip, SampleEntryFacts* facts) noexcept {
    if (facts->codec != VideoCodec::other)
        facts->configuration = read_codec_configuration(facts->codec, data_of(clip, facts->configuration_box));
}

}  // namespace ffmpeg_import
