// Fuzzes the VP9 reader: a vpcC box's data, seeded with the boxes of real
// clips (tests/fuzz/codec_seeds.sh).
#include "importer/clip/codecs/vp9_config.h"
#include "tests/fuzz/codec_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_vp9_configuration);
    return 0;
}
