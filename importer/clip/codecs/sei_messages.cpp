#include "importer/clip/codecs/sei_messages.h"

namespace ffmpeg_import {
namespace {

constexpr std::uint32_t kMasteringDisplayColourVolume = 137;
constexpr std::uint32_t kContentLightLevelInfo = 144;
constexpr std::uint32_t kAlternativeTransferCharacteristics = 147;
constexpr std::uint32_t kMasteringBytes = 24;
constexpr std::uint32_t kLightLevelBytes = 4;

// payloadType and payloadSize: runs of 0xFF, then the last byte.
std::uint32_t read_sum(BitReader& bits) {
    std::uint32_t sum = 0;
    std::uint32_t byte = 0;
    do {
        byte = bits.bits(8);
        sum += byte;
    } while (byte == 0xFF && !bits.failed() && sum < 0x10000);
    return sum;
}

// mastering_display_colour_volume(): its luminances, in 0.0001 cd/m2.
// FFmpeg keeps a peak between 5 and 10000 cd/m2 above a minimum of at most
// 5 cd/m2; any other is a display it says nothing of the luminance of.
void read_mastering(BitReader& bits, StreamBrightness* brightness) {
    bits.skip(8 * 16);                                   // display primaries, white point
    const std::uint32_t peak = bits.bits(32);
    const std::uint32_t minimum = bits.bits(32);
    const bool plausible = peak >= 50000 && peak <= 100000000 && minimum <= 50000 && minimum < peak;
    brightness->mastering_said = true;
    brightness->mastering_peak = plausible ? (peak + 5000) / 10000 : 0;
}

}  // namespace

void read_sei_messages(ByteSpan payload, SeiWord* word) noexcept {
    BitReader bits(payload, BitReader::Escapes::removed);
    // The trailing bits read as a message that fails.
    for (int messages = 0; messages < 64 && !bits.failed(); ++messages) {
        const std::uint32_t type = read_sum(bits);
        const std::uint32_t size = read_sum(bits);
        // The whole payload must be there before any of it counts.
        BitReader ahead = bits;
        ahead.skip(8 * std::uint64_t{size});
        if (bits.failed() || ahead.failed()) return;
        if (type == kMasteringDisplayColourVolume) {
            if (size < kMasteringBytes) return;
            read_mastering(bits, &word->brightness);
        } else if (type == kContentLightLevelInfo) {
            if (size < kLightLevelBytes) return;
            word->brightness.light_said = true;
            word->brightness.max_content_light = bits.bits(16);
        } else if (type == kAlternativeTransferCharacteristics) {
            if (size < 1) return;
            word->transfer_said = true;
            word->preferred_transfer = static_cast<std::uint8_t>(bits.bits(8));
        }
        bits = ahead;
    }
}

}  // namespace ffmpeg_import
