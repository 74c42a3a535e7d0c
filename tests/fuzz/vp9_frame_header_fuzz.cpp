// Fuzzes the VP9 frame header reader: the start of a frame, seeded with
// the first frames of real clips (tests/fuzz/codec_seeds.sh). The header
// is read front to back: cut, it says what it says whole or nothing, and
// what it says is a matrix alone and a range.
#include "importer/clip/codecs/vp9_frame_header.h"
#include "tests/fuzz/codec_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_vp9_frame_colour);
    const ffmpeg_import::StreamColour colour = fuzz::read_copy(data, size, ffmpeg_import::read_vp9_frame_colour);
    fuzz::check(fuzz::nothing(colour) || (colour.described && colour.ranged && colour.primaries == 2 &&
                                          colour.transfer == 2),
                "a frame header says more than a matrix and a range");
    return 0;
}
