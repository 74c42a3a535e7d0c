#include "importer/frames/bottom_up_blocks.h"

#include <algorithm>
#include <cstring>

namespace ffmpeg_import {

std::int32_t rows_per_block(std::size_t row_bytes) noexcept {
    return static_cast<std::int32_t>(std::max<std::size_t>(1, kBlockBytes / row_bytes));
}

void reverse_rows(unsigned char* block, std::int32_t rows, std::size_t row_bytes) noexcept {
    unsigned char scratch[4096];
    for (std::int32_t low = 0, high = rows - 1; low < high; ++low, --high) {
        unsigned char* a = block + static_cast<std::size_t>(low) * row_bytes;
        unsigned char* b = block + static_cast<std::size_t>(high) * row_bytes;
        for (std::size_t done = 0; done < row_bytes; done += sizeof scratch) {
            const std::size_t piece = std::min(sizeof scratch, row_bytes - done);
            std::memcpy(scratch, a + done, piece);
            std::memcpy(a + done, b + done, piece);
            std::memcpy(b + done, scratch, piece);
        }
    }
}

}  // namespace ffmpeg_import
