// Fuzzes the HEVC reader: the same bytes as an SPS, a PPS, a slice segment
// and a prefix SEI NAL unit, and as an hvcC record, seeded with the
// records and first access units of real clips (tests/fuzz/codec_seeds.sh).
// Each unit is read front to back: cut, it says what it says whole or
// nothing; a cut SEI says no field the whole leaves unsaid.
#include "importer/clip/codecs/hevc_parameters.h"
#include "tests/fuzz/codec_fuzz_check.h"

namespace {

ffmpeg_import::StreamColour sps_colour(ffmpeg_import::ByteSpan bytes) {
    const ffmpeg_import::SpsColour sps = ffmpeg_import::read_hevc_sps(bytes);
    return sps.valid ? sps.colour : ffmpeg_import::StreamColour{};
}

int pps_ids(ffmpeg_import::ByteSpan bytes) {
    const ffmpeg_import::PpsLink pps = ffmpeg_import::read_hevc_pps(bytes);
    return pps.valid ? pps.id << 8 | pps.sps_id : -1;
}

ffmpeg_import::SeiWord sei_word(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::SeiWord word;
    ffmpeg_import::read_hevc_sei(bytes, &word);
    return word;
}

bool sei_holds(const ffmpeg_import::SeiWord& cut, const ffmpeg_import::SeiWord& whole) {
    return (!cut.brightness.light_said || whole.brightness.light_said) &&
           (!cut.brightness.mastering_said || whole.brightness.mastering_said) &&
           (!cut.transfer_said || whole.transfer_said);
}

// The record's sets and SEI: the colour every SPS agrees on.
ffmpeg_import::StreamColour record_colour(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::ParameterSets sets;
    ffmpeg_import::SeiWord word;
    ffmpeg_import::read_hevc_configuration(bytes, &sets, &word);
    ffmpeg_import::StreamColour colour;
    sets.agreed_colour(&colour);
    return colour;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, sps_colour);
    fuzz::check_id_prefixes(data, size, pps_ids);
    fuzz::check_id_prefixes(data, size, ffmpeg_import::read_hevc_slice_pps);
    fuzz::check_prefixes(data, size, sei_word, sei_holds, "a cut SEI says a field the whole does not");
    fuzz::read_copy(data, size, record_colour);
    return 0;
}
