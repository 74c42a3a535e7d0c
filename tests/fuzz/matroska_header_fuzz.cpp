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
// - an answer stands however many bytes of 0x00 or 0xFF follow (neither
//   begins an element, so they cannot add one);
// - the clip is read with at most the reads the readers are allowed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "importer/clip_header/inspect_clip.h"

namespace {

using ffmpeg_import::AlphaCodec;
using ffmpeg_import::ClipBytes;
using ffmpeg_import::ClipFacts;
using ffmpeg_import::ClipSource;
using ffmpeg_import::MemoryClip;

constexpr unsigned char kEbmlHeaderId[] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr unsigned char kTracksId[] = {0x16, 0x54, 0xAE, 0x6B};

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "clip header: %s\n", what);
    std::abort();
}

// A heap block of exactly the clip's bytes, its reads counted.
class FuzzClip final : public ClipSource {
public:
    FuzzClip(const std::uint8_t* data, std::size_t size, std::size_t extra, unsigned char fill)
        : bytes_(size + extra == 0 ? nullptr : new unsigned char[size + extra]), memory_(bytes_.get(), size + extra) {
        if (size != 0) std::memcpy(bytes_.get(), data, size);
        if (extra != 0) std::memset(bytes_.get() + size, fill, extra);
    }
    std::uint64_t size() const noexcept override { return memory_.size(); }
    std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept override {
        ++reads;
        return memory_.read_at(offset, into, size);
    }
    int reads = 0;

private:
    std::unique_ptr<unsigned char[]> bytes_;
    MemoryClip memory_;
};

ClipFacts inspect(const std::uint8_t* data, std::size_t size, std::size_t extra = 0, unsigned char fill = 0) {
    FuzzClip clip(data, size, extra, fill);
    const ClipFacts facts = ffmpeg_import::inspect_clip(clip);
    check(clip.reads <= ClipBytes::kMaxReads, "more reads than allowed");
    return facts;
}

bool holds(const std::uint8_t* data, std::size_t size, const void* what, std::size_t length) {
    const std::string_view haystack(reinterpret_cast<const char*>(data), size);
    return haystack.find(std::string_view(static_cast<const char*>(what), length)) != std::string_view::npos;
}

bool starts_with(const std::uint8_t* data, std::size_t size, const void* what, std::size_t length) {
    return size >= length && std::memcmp(data, what, length) == 0;
}

bool same(const ClipFacts& a, const ClipFacts& b) { return a.gif == b.gif && a.alpha == b.alpha; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ClipFacts whole = inspect(data, size);

    check(whole.gif == (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)),
          "gif differs from the signature");
    check(same(inspect(data, size, 64, 0x00), whole) && same(inspect(data, size, 64, 0xFF), whole),
          "the answer changed when bytes that begin no element followed");

    if (whole.alpha == AlphaCodec::none) return 0;
    check(starts_with(data, size, kEbmlHeaderId, sizeof kEbmlHeaderId), "alpha without the EBML header");
    check(holds(data, size, kTracksId, sizeof kTracksId), "alpha without a Tracks element");
    const char* codec = whole.alpha == AlphaCodec::vp8 ? "V_VP8" : "V_VP9";
    check(holds(data, size, codec, 5), "alpha without the codec's name");
    return 0;
}
