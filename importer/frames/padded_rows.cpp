#include "importer/frames/padded_rows.h"

#include <algorithm>
#include <cstring>

#include "importer/frames/bottom_up_blocks.h"
#include "importer/frames/frame_rows.h"

namespace ffmpeg_import {

std::size_t padded_block_bytes(std::size_t row_bytes, std::int32_t height) noexcept {
    const std::int32_t rows = std::min(rows_per_block(row_bytes), height);
    return rows < 2 ? 0 : static_cast<std::size_t>(rows) * row_bytes;
}

void place_in_rows(const FrameBuffer* frame, std::size_t row_bytes, std::size_t offset, const unsigned char* data,
                   std::size_t size) noexcept {
    auto row = static_cast<std::int32_t>(offset / row_bytes);
    std::size_t column = offset % row_bytes;  // only the first row may begin inside
    while (size > 0) {
        const std::size_t piece = std::min(size, row_bytes - column);
        std::memcpy(row_start(frame, row) + column, data, piece);
        data += piece;
        size -= piece;
        ++row;
        column = 0;
    }
}

}  // namespace ffmpeg_import
