// The pixel pattern the fake decoder writes, shared with the tests that
// check it: every byte depends on the seed (which session), the frame and
// its offset in the frame, so a frame from another session, a repeated or
// skipped frame and a byte shifted within a frame all show.
#pragma once

#include <cstdint>

namespace fake_decoder {

inline std::uint8_t pattern_byte(std::uint32_t seed, std::uint32_t frame, std::uint64_t offset) {
    return static_cast<std::uint8_t>(seed * 131u + frame * 17u + offset * 7u + (offset >> 8) * 3u);
}

}  // namespace fake_decoder
