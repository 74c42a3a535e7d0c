// Fuzzes the reading of a track's first frame through the clip's window,
// as the container readers do it: the input's first byte picks the codec
// (H.264, HEVC, AV1, VP9), the next two the length of its configuration
// record, which follows; the rest is the first frame. Seeded with the
// records and first frames of real clips (tests/fuzz/codec_seeds.sh).
//
// Each read gets a heap block of exactly the clip's bytes, so
// AddressSanitizer sees any read outside them. Besides not crashing:
// - the frame is read within the clip's budget of reads;
// - nothing past the frame's end is read as part of it: the same frame
//   followed by bytes of 0x00, of 0xFF or by a copy of itself says the
//   same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "importer/clip/codecs/codec_configuration.h"
#include "importer/clip/codecs/first_frame.h"
#include "tests/fuzz/codec_fuzz_check.h"
#include "tests/support/counting_clip.h"

namespace {

using ffmpeg_import::CodecConfiguration;
using ffmpeg_import::StreamBrightness;
using ffmpeg_import::StreamColour;

struct Answer {
    StreamColour colour;
    StreamBrightness brightness;
};

bool same(const Answer& a, const Answer& b) {
    return fuzz::same(a.colour, b.colour) && a.brightness.light_said == b.brightness.light_said &&
           a.brightness.max_content_light == b.brightness.max_content_light &&
           a.brightness.mastering_said == b.brightness.mastering_said &&
           a.brightness.mastering_peak == b.brightness.mastering_peak;
}

// The frame at the clip's start, `after` behind it.
Answer read_frame(const CodecConfiguration& configuration, const std::uint8_t* frame, std::size_t size,
                  const std::vector<unsigned char>& after) {
    std::vector<unsigned char> bytes(frame, frame + size);
    bytes.insert(bytes.end(), after.begin(), after.end());
    test_support::CountingClip source(bytes.data(), bytes.size());
    ffmpeg_import::ClipBytes clip(source);
    CodecConfiguration read = configuration;
    ffmpeg_import::read_first_frame(clip, 0, size, &read);
    fuzz::check(source.reads <= ffmpeg_import::ClipBytes::kMaxReads, "more reads than allowed");
    return {ffmpeg_import::stream_colour(read), ffmpeg_import::stream_brightness(read)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    constexpr ffmpeg_import::VideoCodec kCodecs[] = {ffmpeg_import::VideoCodec::h264, ffmpeg_import::VideoCodec::hevc,
                                                     ffmpeg_import::VideoCodec::av1, ffmpeg_import::VideoCodec::vp9};
    const ffmpeg_import::VideoCodec codec = kCodecs[data[0] % 4];
    std::size_t record_size = static_cast<std::size_t>(data[1]) << 8 | data[2];
    if (record_size > size - 3) record_size = size - 3;
    const CodecConfiguration configuration = fuzz::read_copy(
        data + 3, record_size, [&](ffmpeg_import::ByteSpan record) { return ffmpeg_import::read_codec_configuration(codec, record); });
    const std::uint8_t* frame = data + 3 + record_size;
    const std::size_t frame_size = size - 3 - record_size;
    const Answer alone = read_frame(configuration, frame, frame_size, {});
    const std::vector<unsigned char> copy(frame, frame + frame_size);
    for (const std::vector<unsigned char>& after :
         {std::vector<unsigned char>(64, 0x00), std::vector<unsigned char>(64, 0xFF), copy})
        fuzz::check(same(alone, read_frame(configuration, frame, frame_size, after)),
                    "bytes after the frame changed what it says");
    return 0;
}
