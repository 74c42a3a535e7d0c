// Where the rows of the host's frame lie.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/plugin_abi.h"

namespace ffmpeg_import {

// The first byte of row `row` of `frame`, counted from the top. Signed
// 64-bit: a negative stride walks up from the top row.
inline unsigned char* row_start(const FrameBuffer* frame, std::int32_t row) noexcept {
    return frame->pixels + static_cast<std::ptrdiff_t>(frame->stride) * row;
}

}  // namespace ffmpeg_import
