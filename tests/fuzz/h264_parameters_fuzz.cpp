// Fuzzes the H.264 reader: an avcC record and, the same bytes, an SPS NAL
// unit, seeded with the records of real clips (tests/fuzz/codec_seeds.sh).
#include "importer/clip/codecs/h264_parameters.h"
#include "tests/fuzz/codec_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_avc_configuration);
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_h264_sps);
    return 0;
}
