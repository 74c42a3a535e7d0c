// Bottom-up frames with no gap between rows (stride = -width x 4), as
// Windows hosts that draw through GDI, DirectShow or Media Foundation keep
// them. The destinations of the next K rows, in stream order, form one
// contiguous block of memory, only with the rows in reverse order: so a
// block is read as one span, like a top-down frame, and its rows are then
// swapped into place while the block is still in the cache. No buffer of
// our own is needed beyond a small stack scratch for the swap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg_import {

// The bytes of one block: small enough to stay in the cache between the
// read and the swap, large enough that a read rarely has to stop at a
// block's edge. Under Wine, bottom-up 1080p frames read at 0.84 of a plain
// Win32 reader with 64 KiB blocks, 1.13 with 256 KiB and 1.01 with 1 MiB
// (360p: 0.83, 1.37, 1.04; median of 3 rounds). Natively the blocks read
// as fast as one readv over 64 rows, with the same CPU per frame, so both
// builds take this one path. The fuzz build makes blocks tiny to reach
// their edges with small frames.
#ifndef FFMPEG_IMPORT_BLOCK_BYTES
#define FFMPEG_IMPORT_BLOCK_BYTES (256 * 1024)
#endif
inline constexpr std::size_t kBlockBytes = FFMPEG_IMPORT_BLOCK_BYTES;

// Rows per block for rows of `row_bytes`: at least one.
std::int32_t rows_per_block(std::size_t row_bytes) noexcept;

// Reverses the order of `rows` rows of `row_bytes` each, starting at
// `block`: the first row becomes the last.
void reverse_rows(unsigned char* block, std::int32_t rows, std::size_t row_bytes) noexcept;

}  // namespace ffmpeg_import
