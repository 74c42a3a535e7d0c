// Fuzzes the H.264 reader: the same bytes as an SPS, a PPS and a slice NAL
// unit, and as an avcC record, seeded with the records and first access
// units of real clips (tests/fuzz/codec_seeds.sh). Each unit is read front
// to back: cut, it says what it says whole or nothing.
#include "importer/clip/codecs/h264_parameters.h"
#include "tests/fuzz/codec_fuzz_check.h"

namespace {

ffmpeg_import::StreamColour sps_colour(ffmpeg_import::ByteSpan bytes) {
    const ffmpeg_import::SpsColour sps = ffmpeg_import::read_h264_sps(bytes);
    return sps.valid ? sps.colour : ffmpeg_import::StreamColour{};
}

// A PPS as one id: its own and its SPS's.
int pps_ids(ffmpeg_import::ByteSpan bytes) {
    const ffmpeg_import::PpsLink pps = ffmpeg_import::read_h264_pps(bytes);
    return pps.valid ? pps.id << 8 | pps.sps_id : -1;
}

// The record's sets, as the colour the PPS of id 0 names.
ffmpeg_import::StreamColour record_colour(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::ParameterSets sets;
    ffmpeg_import::read_avc_configuration(bytes, &sets);
    ffmpeg_import::StreamColour colour;
    sets.colour_of_pps(0, &colour);
    return colour;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, sps_colour);
    fuzz::check_id_prefixes(data, size, pps_ids);
    fuzz::check_id_prefixes(data, size, ffmpeg_import::read_h264_slice_pps);
    fuzz::read_copy(data, size, record_colour);
    return 0;
}
