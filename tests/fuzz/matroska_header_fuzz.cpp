// Fuzzes the clip header readers (inspect_clip: the GIF signature and the
// Matroska/WebM reader) with arbitrary clips, seeded with the headers of
// real WebM, Matroska and GIF files (tests/fuzz/matroska_header_seeds.sh).
//
// Each call reads from a heap block of exactly the clip's bytes, so
// AddressSanitizer sees any read outside them. Besides not crashing, every
// answer must hold what can be told without parsing:
// - gif is exactly whether the bytes begin with GIF87a or GIF89a;
// - alpha comes only from bytes that begin with the EBML header's ID and
//   hold the Tracks' ID and the codec's name;
// - where the Segment has a known size and ends inside the clip, the
//   answer stands whatever bytes follow it: nothing past a parent's end is
//   read as part of it (a Segment cut by the end of the clip, or of unknown
//   size, is another matter: bytes that follow may complete an element);
// - the clip is read with at most the reads the readers are allowed (the
//   MP4 reader, which reads what is not Matroska, is granted one for each
//   track it passes);
// - the answer, colour, brightness and peak included, is compared whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "importer/clip/inspect_clip.h"
#include "tests/support/counting_clip.h"

namespace {

using ffmpeg_import::AlphaCodec;
using ffmpeg_import::ClipBytes;
using ffmpeg_import::ClipFacts;

constexpr unsigned char kEbmlHeaderId[] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr unsigned char kTracksId[] = {0x16, 0x54, 0xAE, 0x6B};

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "clip header: %s\n", what);
    std::abort();
}

using FuzzClip = test_support::CountingClip;

// The answer for the clip, and whether reading it spent every read (the
// same bytes in larger windows may then have gone further).
struct Inspected {
    ClipFacts facts;
    bool reads_spent = false;
};

Inspected inspect(const std::uint8_t* data, std::size_t size, std::size_t extra = 0, unsigned char fill = 0) {
    FuzzClip clip(data, size, extra, fill);
    const ClipFacts facts = ffmpeg_import::inspect_clip(clip);
    check(clip.reads <= ClipBytes::kMaxReads + ClipBytes::kMaxGrantedReads, "more reads than allowed");
    return {facts, clip.reads >= ClipBytes::kMaxReads};
}

bool holds(const std::uint8_t* data, std::size_t size, const void* what, std::size_t length) {
    const std::string_view haystack(reinterpret_cast<const char*>(data), size);
    return haystack.find(std::string_view(static_cast<const char*>(what), length)) != std::string_view::npos;
}

bool starts_with(const std::uint8_t* data, std::size_t size, const void* what, std::size_t length) {
    return size >= length && std::memcmp(data, what, length) == 0;
}

bool same(const ClipFacts& a, const ClipFacts& b) {
    return a.gif == b.gif && a.alpha == b.alpha && a.colour.primaries == b.colour.primaries &&
           a.colour.transfer == b.colour.transfer && a.colour.matrix == b.colour.matrix &&
           a.colour.range == b.colour.range && a.several_video_tracks == b.several_video_tracks &&
           a.video_stream == b.video_stream &&
           a.brightness.max_content_light == b.brightness.max_content_light &&
           a.brightness.mastering_peak == b.brightness.mastering_peak && a.peak == b.peak;
}

// A variable-length integer at `at`, read independently of the reader:
// its length, and its value with the length marker removed (`all_ones`
// when every value bit is 1). False when cut or longer than 8 bytes.
bool vint(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t* length, std::uint64_t* value,
          bool* all_ones) {
    if (at >= size || data[at] == 0) return false;
    std::size_t n = 1;
    while ((data[at] & (0x80u >> (n - 1))) == 0) ++n;
    if (at + n > size) return false;
    std::uint64_t v = data[at] & (0xFFu >> n);
    for (std::size_t i = 1; i < n; ++i) v = (v << 8) | data[at + i];
    *length = n;
    *value = v;
    *all_ones = v == (std::uint64_t{1} << (7 * n)) - 1;
    return true;
}

// Where the Segment ends, when it follows the EBML header with a known size
// that ends inside the clip; 0 otherwise.
std::size_t whole_segment_end(const std::uint8_t* data, std::size_t size) {
    std::size_t at = sizeof kEbmlHeaderId;
    std::size_t n = 0;
    std::uint64_t value = 0;
    bool unknown = false;
    if (!starts_with(data, size, kEbmlHeaderId, sizeof kEbmlHeaderId) || !vint(data, size, at, &n, &value, &unknown) ||
        unknown || value > size)
        return 0;
    at += n + static_cast<std::size_t>(value);
    constexpr unsigned char kSegmentId[] = {0x18, 0x53, 0x80, 0x67};
    if (at > size || !starts_with(data + at, size - at, kSegmentId, sizeof kSegmentId)) return 0;
    at += sizeof kSegmentId;
    if (!vint(data, size, at, &n, &value, &unknown) || unknown || value > size) return 0;
    at += n;
    return at + value <= size ? at + static_cast<std::size_t>(value) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ClipFacts whole = inspect(data, size).facts;

    check(whole.gif == (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)),
          "gif differs from the signature");
    const std::size_t segment_end = whole_segment_end(data, size);
    if (segment_end != 0) {
        const Inspected alone = inspect(data, segment_end);
        for (unsigned char fill : {0x00, 0xFF, 0x1F}) {
            const Inspected followed = inspect(data, segment_end, 64, fill);
            check(alone.reads_spent || followed.reads_spent || same(alone.facts, followed.facts),
                  "bytes after a whole Segment changed the answer");
        }
    }

    if (whole.alpha == AlphaCodec::none) return 0;
    check(starts_with(data, size, kEbmlHeaderId, sizeof kEbmlHeaderId), "alpha without the EBML header");
    check(holds(data, size, kTracksId, sizeof kTracksId), "alpha without a Tracks element");
    const char* codec = whole.alpha == AlphaCodec::vp8 ? "V_VP8" : "V_VP9";
    check(holds(data, size, codec, 5), "alpha without the codec's name");
    return 0;
}
