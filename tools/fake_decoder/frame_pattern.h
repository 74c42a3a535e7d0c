// The pixel pattern the fake decoder writes, shared with the tests that
// check it. Each pixel (4 bytes, at an offset that is a multiple of 4) is
// a 32-bit hash of its index in the frame, keyed by the seed (which
// session) and the frame's index. The hash is a bijection, so for frames
// of up to 2^32 pixels (16 GiB, far beyond any frame a test draws):
//   - no two pixels of one frame are equal: a row, a block of rows or any
//     pixel that lands in another's place differs from what belongs there
//     in every pixel it covers, however far it moved;
//   - a pixel differs from the pixel at the same place in a frame with
//     another index, or with another seed: a repeated or skipped frame,
//     or a frame from another session with the same index, differs in
//     every pixel.
// Anything else (bytes moved by an amount that is not a whole number of
// pixels, a pixel of another frame at another place) is not guaranteed to
// differ, but the bytes look random: n bytes match by chance about once
// in 2^(8n).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fake_decoder {

// A bijection on 32 bits that spreads every input bit over the output
// (Chris Wellons' "lowbias32": xor-shifts and odd multipliers, each one
// invertible).
constexpr std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The key of one frame: for a given seed a different key for each frame
// index, for a given frame index a different key for each seed.
constexpr std::uint32_t pattern_key(std::uint32_t seed, std::uint32_t frame) {
    return mix32(frame ^ mix32(seed ^ 0x9e3779b9u));
}

// Pixel `pixel` of the frame with `key`, its bytes in memory order from
// the lowest: R = bits 0-7, G = 8-15, B = 16-23, A = 24-31.
constexpr std::uint32_t pattern_pixel(std::uint32_t key, std::uint32_t pixel) { return mix32(pixel + key); }

// The byte at `offset` in frame `frame` of the stream with `seed`.
constexpr std::uint8_t pattern_byte(std::uint32_t seed, std::uint32_t frame, std::uint64_t offset) {
    const std::uint32_t value = pattern_pixel(pattern_key(seed, frame), static_cast<std::uint32_t>(offset / 4));
    return static_cast<std::uint8_t>(value >> (8 * (offset % 4)));
}

// Writes `size` bytes of frame `frame` from its start into `out`, one
// hash per pixel.
inline void fill_pattern(unsigned char* out, std::size_t size, std::uint32_t seed, std::uint32_t frame) {
    const std::uint32_t key = pattern_key(seed, frame);
    for (std::size_t i = 0; i < size; i += 4) {
        const std::uint32_t value = pattern_pixel(key, static_cast<std::uint32_t>(i / 4));
        for (std::size_t b = 0; b < 4 && i + b < size; ++b) out[i + b] = static_cast<unsigned char>(value >> (8 * b));
    }
}

}  // namespace fake_decoder
