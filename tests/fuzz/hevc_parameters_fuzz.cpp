// Fuzzes the HEVC reader: an hvcC record, the same bytes as an SPS NAL
// unit, as an SEI NAL unit and as an access unit of NAL units after their
// 4-byte sizes, seeded with the records of real clips
// (tests/fuzz/codec_seeds.sh). Besides the colour's prefix property, the
// brightness a cut says is, field by field, the whole one's or none.
#include "importer/clip/codecs/hevc_parameters.h"
#include "tests/fuzz/codec_fuzz_check.h"

namespace {

void check_brightness(const ffmpeg_import::Brightness& cut, const ffmpeg_import::Brightness& whole) {
    fuzz::check(cut.max_content_light == 0 || cut.max_content_light == whole.max_content_light,
                "a cut says another MaxCLL");
    fuzz::check(cut.mastering_peak == 0 || cut.mastering_peak == whole.mastering_peak,
                "a cut says another mastering peak");
}

ffmpeg_import::StreamColour configuration_colour(ffmpeg_import::ByteSpan bytes) {
    return ffmpeg_import::read_hevc_configuration(bytes).colour;
}

ffmpeg_import::Brightness sei_brightness(ffmpeg_import::ByteSpan bytes) {
    ffmpeg_import::Brightness brightness;
    ffmpeg_import::read_hevc_sei(bytes, &brightness);
    return brightness;
}

ffmpeg_import::Brightness unit_brightness(ffmpeg_import::ByteSpan bytes) {
    return ffmpeg_import::read_hevc_access_unit(bytes, 4);
}

template <typename Read>
void check_brightness_prefixes(const std::uint8_t* data, std::size_t size, Read read) {
    const ffmpeg_import::Brightness whole = fuzz::read_copy(data, size, read);
    const std::size_t step = size / 16 + 1;
    for (std::size_t length = 0; length < size; length += step)
        check_brightness(fuzz::read_copy(data, length, read), whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_colour_prefixes(data, size, configuration_colour);
    fuzz::check_colour_prefixes(data, size, ffmpeg_import::read_hevc_sps);
    check_brightness_prefixes(data, size, sei_brightness);
    check_brightness_prefixes(data, size, unit_brightness);
    return 0;
}
