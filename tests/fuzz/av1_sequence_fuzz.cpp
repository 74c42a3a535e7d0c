// Fuzzes the AV1 readers: an av1C record and, the same bytes, a sequence
// header's payload and a metadata OBU's, seeded with the records and
// first temporal units of real clips (tests/fuzz/codec_seeds.sh). Cut, each
// says what it says whole or nothing.
#include "importer/clip/codecs/av1_obus.h"
#include "importer/clip/codecs/av1_sequence.h"
#include "tests/fuzz/codec_fuzz_check.h"

namespace {

ffmpeg_import::StreamBrightness metadata(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::StreamBrightness brightness;
    ffmpeg_import::read_av1_metadata(bytes, &brightness);
    return brightness;
}

// An OBU header as one number: its type, header bytes and payload size.
int obu_header(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::ObuHeader header;
    if (!ffmpeg_import::read_obu_header(bytes, &header)) return -1;
    return static_cast<int>(header.type << 24 | header.header_bytes << 16 | (header.payload_bytes & 0xFFFF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_av1_configuration);
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_av1_sequence_header);
    fuzz::check_prefixes(data, size, metadata, fuzz::brightness_holds, "a cut metadata OBU says another brightness");
    fuzz::check_id_prefixes(data, size, obu_header);
    return 0;
}
