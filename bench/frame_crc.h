// CRC-32 (the zlib polynomial) of a frame, so the candidates' last frames
// can be compared byte for byte: the Python side uses zlib.crc32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

std::uint32_t frame_crc32(const std::uint8_t* bytes, std::size_t size);

}  // namespace bench
