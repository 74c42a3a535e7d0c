// Fuzzes the MP4/MOV header reader with arbitrary clips, seeded with the
// headers of real MP4 and MOV files (tests/fuzz/mp4_header_seeds.sh).
//
// Each call reads from a heap block of exactly the clip's bytes, so
// AddressSanitizer sees any read outside them. Besides not crashing, every
// answer must hold what can be told without parsing:
// - the clip is read with at most the reads the reader is allowed (a read
//   granted for each track passed over, up to kMaxGrantedReads);
// - a colour comes only from bytes whose first box is one that begins an
//   MP4 or MOV file, and that hold every box type on the way to a sample
//   entry, a video handler (vide) or a video codec's sample entry type (a
//   video track under another handler), and a colr box of type nclx or
//   nclc in it (nclx when the range is known), or a codec configuration
//   (avcC, hvcC, av1C, vpcC);
// - a colour, once read, stands whatever bytes follow: 64 of 0x00, 64 of
//   0xFF, or the rest of the clip after its first half, unless either
//   read the track's first sample (where the record leaves the first
//   frame's colour unknown), which may lie past the shorter clip's end
//   and say more once it is whole. Its boxes all lay
//   within the shorter clip, and a box of size 0 that now reaches further
//   ends after the colr already found. The converse does not hold: a moov
//   whose size runs a few bytes past the end says nothing, and may say a
//   colour once bytes follow that make it whole. Near the budget the longer
//   clip may need a read more (a box header the shorter clip's end cut to
//   fewer bytes, which the window held), so the check is made only while
//   the longer clip's reads are not all spent (it read fewer than
//   kMaxReads: the reads granted by tracks are not counted on).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "importer/clip/containers/mp4_header.h"
#include "importer/clip/containers/mp4_tracks.h"
#include "tests/support/counting_clip.h"

namespace {

using ffmpeg_import::ClipBytes;
using ffmpeg_import::Colour;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "mp4 header: %s\n", what);
    std::abort();
}

using FuzzClip = test_support::CountingClip;

struct Answer {
    Colour colour;
    bool reads_left = true;  // the reads were not all spent
    bool first_sample_read = false;
};

Answer read(const std::uint8_t* data, std::size_t size, std::size_t extra = 0, unsigned char fill = 0) {
    FuzzClip clip(data, size, extra, fill);
    ClipBytes bytes(clip);
    Answer answer;
    const ffmpeg_import::Mp4Facts facts = ffmpeg_import::read_mp4_header(bytes);
    answer.colour = facts.colour;
    answer.first_sample_read = facts.first_sample_read;
    check(clip.reads <= ClipBytes::kMaxReads + ClipBytes::kMaxGrantedReads, "more reads than allowed");
    answer.reads_left = clip.reads < ClipBytes::kMaxReads;
    return answer;
}

bool same(const Colour& a, const Colour& b) {
    return a.primaries == b.primaries && a.transfer == b.transfer && a.matrix == b.matrix && a.range == b.range;
}

bool holds(const std::uint8_t* data, std::size_t size, std::string_view what) {
    const std::string_view haystack(reinterpret_cast<const char*>(data), size);
    return haystack.find(what) != std::string_view::npos;
}

// A vide handler, or four bytes that are a video codec's sample entry type.
bool holds_video(const std::uint8_t* data, std::size_t size) {
    if (holds(data, size, "vide")) return true;
    for (std::size_t at = 0; at + 4 <= size; ++at) {
        const std::uint32_t type = static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
                                   static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
        if (ffmpeg_import::is_video_sample_entry(type)) return true;
    }
    return false;
}

bool begins_mp4(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return false;
    const std::string_view type(reinterpret_cast<const char*>(data) + 4, 4);
    for (const char* first : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
        if (type == first) return true;
    return false;
}

// A colour read from the longer clip `longer` must be the one read from the
// shorter, unless the longer ran out of reads.
void check_stands(const Answer& shorter, const Answer& longer, const char* what) {
    if (same(shorter.colour, Colour{}) || !longer.reads_left || shorter.first_sample_read || longer.first_sample_read)
        return;
    check(same(shorter.colour, longer.colour), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Answer whole = read(data, size);
    const Colour& colour = whole.colour;

    check_stands(whole, read(data, size, 64, 0x00), "the colour changed when bytes of 0x00 followed");
    check_stands(whole, read(data, size, 64, 0xFF), "the colour changed when bytes of 0xFF followed");
    check_stands(read(data, size / 2), whole, "the first half's colour is not the whole clip's");

    if (same(colour, Colour{})) return 0;
    check(begins_mp4(data, size), "a colour from a file that does not begin as MP4 or MOV");
    for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "stsd"})
        check(holds(data, size, type), "a colour without a box type on the way to it");
    check(holds_video(data, size), "a colour without a video handler or a video codec's sample entry");
    const bool configuration =
        holds(data, size, "avcC") || holds(data, size, "hvcC") || holds(data, size, "av1C") || holds(data, size, "vpcC");
    check(configuration || (holds(data, size, "colr") && (holds(data, size, "nclx") || holds(data, size, "nclc"))),
          "a colour without an nclx or nclc colr, or a codec configuration");
    if (colour.range != Colour::Range::unknown)
        check(configuration || holds(data, size, "nclx"), "a range without nclx or a codec configuration");
    return 0;
}
