// What the Windows bench tools share: the DLL's decoder command for a clip,
// started with its standard output on a given handle, and the JSON line
// each tool prints.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace win_bench {

// Starts the DLL's default command for CLIP at WIDTH x HEIGHT ("ffmpeg"
// found on PATH) with standard output on `output` and input on NUL.
// Returns the process handle, or nullptr.
HANDLE start_decoder(const char* clip, int width, int height, HANDLE output);

// Waits for the child and closes its handle.
void finish_decoder(HANDLE process);

// {"frames": .., "seconds": .., "begin_ms": .., "read_calls": .., "last_frame_crc32": ..,
// "gaps_intact": ..}; the last two only for a tool that has them.
// `begin_seconds`: how long starting the decoder took (the DLL's Begin, or
// the tool's own pipe and CreateProcess), until the host had it back.
enum class Gaps { none, intact, written };
void print_result(long frames, double seconds, double begin_seconds, long long read_calls,
                  const std::uint8_t* last_frame, std::size_t frame_bytes, Gaps gaps = Gaps::none);

}  // namespace win_bench
