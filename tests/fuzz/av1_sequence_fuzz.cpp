// Fuzzes the AV1 reader: an av1C record and, the same bytes, a sequence
// header's payload, seeded with the records of real clips
// (tests/fuzz/codec_seeds.sh).
#include "importer/clip/codecs/av1_sequence.h"
#include "tests/fuzz/codec_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_av1_configuration);
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_av1_sequence_header);
    return 0;
}
