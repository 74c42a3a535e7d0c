// Big-endian fields, as MP4 boxes and the codecs' configuration records
// store their sizes and numbers. The caller has checked that the bytes
// are there.
#pragma once

#include <cstdint>

namespace ffmpeg_import {

inline std::uint16_t be16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]); }

inline std::uint32_t be32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

inline std::uint64_t be64(const unsigned char* bytes) { return std::uint64_t{be32(bytes)} << 32 | be32(bytes + 4); }

}  // namespace ffmpeg_import
