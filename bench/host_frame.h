// The host's frame buffer in a bench driver: rows `stride` bytes apart,
// top row first in memory, or with a negative stride bottom-up (`pixels`
// at the top row, which is last in memory), as a DIB-drawing Windows host
// keeps them. Filled once with a canary, so page faults stay out of the
// timed loop and a byte written between the rows shows at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "abi/plugin_abi.h"

namespace bench {

class HostFrame {
public:
    HostFrame(int width, int height, int stride)
        : memory_(static_cast<std::size_t>(std::abs(stride)) * (height - 1) + static_cast<std::size_t>(width) * 4,
                  kCanary) {
        std::uint8_t* top = memory_.data();
        if (stride < 0) top += static_cast<std::size_t>(-stride) * (height - 1);
        buffer_ = FrameBuffer{top, width, height, stride, 0};
    }

    FrameBuffer* buffer() { return &buffer_; }

    // The frame's rows as the decoder wrote them: top row first, no gaps.
    std::vector<std::uint8_t> packed() const {
        std::vector<std::uint8_t> rows;
        rows.reserve(row_bytes() * buffer_.height);
        for (int r = 0; r < buffer_.height; ++r) rows.insert(rows.end(), row(r), row(r) + row_bytes());
        return rows;
    }

    // True when every byte between the rows still holds the canary.
    bool gaps_intact() const {
        const std::size_t pitch = static_cast<std::size_t>(std::abs(buffer_.stride));
        if (pitch <= row_bytes()) return true;
        const std::size_t gap = pitch - row_bytes();
        const std::uint8_t* lowest = buffer_.stride < 0 ? row(buffer_.height - 1) : row(0);
        for (int r = 0; r + 1 < buffer_.height; ++r) {
            const std::uint8_t* after_row = lowest + pitch * static_cast<std::size_t>(r) + row_bytes();
            if (!std::all_of(after_row, after_row + gap, [](std::uint8_t b) { return b == kCanary; })) return false;
        }
        return true;
    }

private:
    static constexpr std::uint8_t kCanary = 0xA5;

    std::size_t row_bytes() const { return static_cast<std::size_t>(buffer_.width) * 4; }
    const std::uint8_t* row(int r) const { return buffer_.pixels + static_cast<std::ptrdiff_t>(buffer_.stride) * r; }

    std::vector<std::uint8_t> memory_;
    FrameBuffer buffer_{};
};

}  // namespace bench
