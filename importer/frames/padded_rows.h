// Frames with gaps between rows (|stride| > width x 4): rows aligned for
// SIMD, a texture's row pitch, a border, or one field of an interleaved
// picture whose other field another session fills at the same moment. No
// read may land on a gap, not even to be put right afterwards, so such rows
// cannot be read as one span the way contiguous and bottom-up rows are.
// Instead each read fills a block of the session's own, asking for as much
// as a contiguous frame's read would (what the frame still misses, up to
// the block), and its bytes are then copied to their rows while the block
// is still in the cache. The session allocates the block on its first
// padded frame and frees it in End.
//
// The block holds the rows of a bottom-up block (256 KiB). Under Wine,
// 1080p frames with 64-byte gaps took about 205 ReadFile calls a frame
// through 64 KiB blocks, 140 to 175 through 256 KiB, 512 KiB or 1 MiB
// ones (the plain Win32 reader 95 to 150), and read at the plain reader's
// speed from 256 KiB up, a little slower with 64 KiB; one ReadFile a row
// read at 0.3 of it at 1080p and 0.2 at 360p.
//
// POSIX keeps its row path, one readv scattered over up to 64 rows: it
// already crosses the pipe in few calls, and copies each byte once where
// the block copies it twice. Against the block it read 1080p with 64-byte
// gaps at 133-139 frames/s for 130-135, with 1.70-1.79 ms of importer CPU
// a frame for 1.79-1.85 (bench/run_bench.py --variant, 9 and 15 rounds).
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/plugin_abi.h"

namespace ffmpeg_import {

// Whether padded rows go through the block: on Windows, not on POSIX.
// Builds may choose either way, for comparing the two with the bench's
// --variant, and so that the fuzz and mutant builds (native) exercise the
// block too.
#ifndef FFMPEG_IMPORT_PADDED_BLOCK
#ifdef _WIN32
#define FFMPEG_IMPORT_PADDED_BLOCK 1
#else
#define FFMPEG_IMPORT_PADDED_BLOCK 0
#endif
#endif
inline constexpr bool kPaddedRowsThroughBlock = FFMPEG_IMPORT_PADDED_BLOCK != 0;

// The bytes of the block for frames of `height` rows of `row_bytes`: the
// whole rows that fit in a bottom-up block (bottom_up_blocks.h), at most a
// frame. 0 when fewer than two rows fit: then the block would save no read
// over reading each row straight into place, and none is allocated.
std::size_t padded_block_bytes(std::size_t row_bytes, std::int32_t height) noexcept;

// Copies `size` bytes of the stream, which begin `offset` bytes into the
// frame, from `data` to their places in the host's rows of `row_bytes`:
// row r of the frame at frame->pixels + frame->stride x r. Only the rows'
// own bytes are written, never a byte between them.
void place_in_rows(const FrameBuffer* frame, std::size_t row_bytes, std::size_t offset, const unsigned char* data,
                   std::size_t size) noexcept;

}  // namespace ffmpeg_import
