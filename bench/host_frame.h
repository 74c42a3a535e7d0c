// The host's frame buffer in a bench driver: rows `stride` bytes apart,
// top row first in memory, or with a negative stride bottom-up (`pixels`
// at the top row, which is last in memory), as a DIB-drawing Windows host
// keeps them. Touched once, so page faults stay out of the timed loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "abi/plugin_abi.h"

namespace bench {

class HostFrame {
public:
    HostFrame(int width, int height, int stride)
        : memory_(static_cast<std::size_t>(std::abs(stride)) * height, 0) {
        std::uint8_t* top = memory_.data();
        if (stride < 0) top += static_cast<std::size_t>(-stride) * (height - 1);
        buffer_ = FrameBuffer{top, width, height, stride, 0};
    }

    FrameBuffer* buffer() { return &buffer_; }

    // The frame's rows as the decoder wrote them: top row first, no gaps.
    std::vector<std::uint8_t> packed() const {
        const std::size_t row_bytes = static_cast<std::size_t>(buffer_.width) * 4;
        std::vector<std::uint8_t> rows;
        rows.reserve(row_bytes * buffer_.height);
        for (int r = 0; r < buffer_.height; ++r) {
            const std::uint8_t* row = buffer_.pixels + static_cast<std::ptrdiff_t>(buffer_.stride) * r;
            rows.insert(rows.end(), row, row + row_bytes);
        }
        return rows;
    }

private:
    std::vector<std::uint8_t> memory_;
    FrameBuffer buffer_{};
};

}  // namespace bench
