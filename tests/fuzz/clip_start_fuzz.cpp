// Fuzzes inspect_clip_start with arbitrary first bytes of a clip, seeded
// with the headers of real WebM, Matroska and GIF files
// (tests/fuzz/clip_start_seeds.sh).
//
// Each call gets a heap block of exactly the bytes it is handed, so
// AddressSanitizer sees any read outside them. Besides not crashing, every
// answer must hold what can be told without parsing:
// - gif is exactly whether the bytes begin with GIF87a or GIF89a;
// - alpha comes only from bytes that begin with the EBML header's ID and
//   hold the codec's name and a Cluster's ID;
// - a cut that ends before the first Cluster ID is whole gives none;
// - an answer other than none, once read, stands however many bytes follow
//   (it was decided at a Cluster inside what was read): for a cut of the
//   input against the whole input, and for the input with bytes added.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "importer/clip_start.h"

namespace {

using ffmpeg_import::AlphaCodec;
using ffmpeg_import::ClipStart;
using ffmpeg_import::inspect_clip_start;
using ffmpeg_import::kClipStartBytes;

constexpr unsigned char kEbmlHeaderId[] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr unsigned char kClusterId[] = {0x1F, 0x43, 0xB6, 0x75};
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "clip start: %s\n", what);
    std::abort();
}

// The first `size` bytes of `data`, then `extra` bytes of `fill`, in a heap
// block of exactly that size.
ClipStart inspect(const std::uint8_t* data, std::size_t size, std::size_t extra = 0, unsigned char fill = 0) {
    const std::size_t total = size + extra;
    std::unique_ptr<unsigned char[]> copy(total == 0 ? nullptr : new unsigned char[total]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    if (extra != 0) std::memset(copy.get() + size, fill, extra);
    return inspect_clip_start(copy.get(), total);
}

std::size_t find(const std::uint8_t* data, std::size_t size, const void* what, std::size_t length) {
    const std::string_view haystack(reinterpret_cast<const char*>(data), size);
    const std::size_t at = haystack.find(std::string_view(static_cast<const char*>(what), length));
    return at == std::string_view::npos ? kNotFound : at;
}

bool starts_with(const std::uint8_t* data, std::size_t size, const void* what, std::size_t length) {
    return size >= length && std::memcmp(data, what, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, kClipStartBytes);  // all that a caller hands over
    const ClipStart whole = inspect(data, size);

    check(whole.gif == (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)),
          "gif differs from the signature");

    const std::size_t cluster_at = find(data, size, kClusterId, sizeof kClusterId);
    if (cluster_at != kNotFound) {
        const std::size_t before_whole_id = cluster_at + sizeof kClusterId - 1;
        check(inspect(data, before_whole_id).alpha == AlphaCodec::none, "alpha from a cut before the first Cluster");
    }

    // A cut's answer other than none must stand for the whole input.
    const std::size_t half = size / 2;
    const ClipStart first_half = inspect(data, half);
    check(first_half.alpha == AlphaCodec::none || first_half.alpha == whole.alpha,
          "an answer read from a cut changed when the rest followed");

    if (whole.alpha == AlphaCodec::none) return 0;
    check(starts_with(data, size, kEbmlHeaderId, sizeof kEbmlHeaderId), "alpha without the EBML header");
    check(cluster_at != kNotFound, "alpha without a Cluster");
    const char* codec = whole.alpha == AlphaCodec::vp8 ? "V_VP8" : "V_VP9";
    check(find(data, size, codec, 5) != kNotFound, "alpha without the codec's name");
    const std::size_t room = kClipStartBytes - size;
    const std::size_t extra = std::min<std::size_t>(room, 64);
    check(
        inspect(data, size, extra, 0x00).alpha == whole.alpha && inspect(data, size, extra, 0xFF).alpha == whole.alpha,
        "the answer changed when more bytes followed");
    return 0;
}
