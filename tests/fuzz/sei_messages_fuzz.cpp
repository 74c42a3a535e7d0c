// Fuzzes the SEI message reader shared by H.264 and HEVC: the bytes as an
// SEI NAL unit's payload, seeded with the SEI units of real clips
// (tests/fuzz/codec_seeds.sh). Messages are read in order: a cut says no
// field the whole leaves unsaid, and a peak is 0 or one FFmpeg keeps.
#include "importer/clip/codecs/sei_messages.h"
#include "tests/fuzz/codec_fuzz_check.h"

namespace {

ffmpeg_import::SeiWord read_word(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::SeiWord word;
    ffmpeg_import::read_sei_messages(bytes, &word);
    return word;
}

bool holds(const ffmpeg_import::SeiWord& cut, const ffmpeg_import::SeiWord& whole) {
    return (!cut.brightness.light_said || whole.brightness.light_said) &&
           (!cut.brightness.mastering_said || whole.brightness.mastering_said) &&
           (!cut.transfer_said || whole.transfer_said);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_prefixes(data, size, read_word, holds, "a cut says a field the whole does not");
    const ffmpeg_import::SeiWord word = fuzz::read_copy(data, size, read_word);
    const std::uint32_t peak = word.brightness.mastering_peak;
    fuzz::check(peak == 0 || (word.brightness.mastering_said && peak >= 5 && peak <= 10000),
                "a mastering peak FFmpeg would not keep");
    fuzz::check(word.brightness.light_said || word.brightness.max_content_light == 0, "a MaxCLL nothing said");
    return 0;
}
