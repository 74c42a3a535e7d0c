/*
 * Parses AV1 OBU headers and HDR metadata OBUs. A header gives the OBU's type, whether it has a
 * size field, and where its payload starts. A metadata payload fills the light level or mastering
 * peak of a StreamBrightness. Both use read_leb128, which fails on a cut or over-long value.
 */
#include "importer/clip/codecs/av1_obus.h"

namespace ffmpeg_import {
namespace {

constexpr std::uint64_t kHdrCll = 1;
constexpr std::uint64_t kHdrMdcv = 2;
constexpr std::size_t kCllBytes = 4;
constexpr std::size_t kMdcvBytes = 24;

// leb128() (4.10.5): at most 8 bytes; false when cut or longer.
bool read_leb128(ByteSpan bytes, std::size_t* at, std::uint64_t* value) {
    *value = 0;
    for (int i = 0; i < 8; ++i) {
        if (*at >= bytes.size) return false;
        const unsigned char byte = bytes.data[(*at)++];
        *value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        // The low seven bits come first: 0x96 0x01 gives 0x16 | 1 << 7 = 150.
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

}  // namespace

bool read_obu_header(ByteSpan bytes, ObuHeader* header) noexcept {
    if (bytes.size == 0 || (bytes.data[0] & 0x80) != 0) return false;  // obu_forbidden_bit
    header->type = (bytes.data[0] >> 3) & 0x0F;
    header->sized = (bytes.data[0] & 0x02) != 0;
    std::size_t at = (bytes.data[0] & 0x04) != 0 ? 2 : 1;                // obu_extension_flag
    // The extension byte must be present; with a size field, at equal to size makes read_leb128
    // fail.
    if (at > bytes.size) return false;
    header->payload_bytes = 0;
    if (header->sized && !read_leb128(bytes, &at, &header->payload_bytes)) return false;
    header->header_bytes = at;
    return true;
}

void read_av1_metadata(ByteSpan payload, StreamBrightness* brightness) noexcept {
    std::size_t at = 0;
    std::uint64_t type = 0;
    if (!read_leb128(payload, &at, &type)) return;
    const std::size_t left = payload.size - at;
    BitReader bits({payload.data + at, left}, BitReader::Escapes::none);
    // Strictly more bytes than the fields are needed, so the trailing bits byte is there too.
    if (type == kHdrCll && left > kCllBytes) {
        brightness->light_said = true;
        brightness->max_content_light = bits.bits(16);
    } else if (type == kHdrMdcv && left > kMdcvBytes) {
        bits.skip(8 * 16);                            // primaries, white point
        const std::uint32_t peak = bits.bits(32);     // luminance_max, 24.8 fixed point
        brightness->mastering_said = true;
        // Rounded to whole cd/m2: 1000 cd/m2 is stored as 256000, and (256000 + 128) / 256 = 1000.
        brightness->mastering_peak = static_cast<std::uint32_t>((std::uint64_t{peak} + 128) / 256);
    }
}

}  // namespace ffmpeg_import
