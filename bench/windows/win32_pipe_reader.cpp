// A plain Win32 pipe reader: CreatePipe with a buffer of PIPE_BYTES (0 =
// the system's default), the DLL's decoder command on its write end, and
// ReadFiles into one frame-sized buffer, each asking for all that the
// frame still misses (READ_BYTES 0) or at most READ_BYTES. Counts the
// ReadFile calls.
//
// usage: win32_pipe_reader CLIP WIDTH HEIGHT PIPE_BYTES READ_BYTES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clock.h"
#include "decoder_child.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: win32_pipe_reader CLIP WIDTH HEIGHT PIPE_BYTES READ_BYTES\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const DWORD pipe_bytes = static_cast<DWORD>(std::atol(argv[4]));
    const std::size_t read_bytes = std::strtoull(argv[5], nullptr, 10);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4, 0);

    const double started = bench::seconds_now();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, pipe_bytes)) return 1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE decoder = win_bench::start_decoder(argv[1], width, height, write_end);
    if (decoder == nullptr) return 1;
    CloseHandle(write_end);
    const double begun = bench::seconds_now();

    std::size_t total = 0;
    std::size_t offset = 0;  // within the frame
    long long calls = 0;
    for (;;) {
        std::size_t wanted = frame.size() - offset;
        if (read_bytes > 0) wanted = std::min(wanted, read_bytes);
        DWORD got = 0;
        ++calls;
        if (!ReadFile(read_end, frame.data() + offset, static_cast<DWORD>(wanted), &got, nullptr) || got == 0) break;
        total += got;
        offset = (offset + got) % frame.size();
    }
    CloseHandle(read_end);
    win_bench::finish_decoder(decoder);
    const double seconds = bench::seconds_now() - started;
    if (total % frame.size() != 0) {
        std::fprintf(stderr, "win32_pipe_reader: the stream ended mid-frame\n");
        return 1;
    }
    win_bench::print_result(static_cast<long>(total / frame.size()), seconds, begun - started, calls, frame.data(),
                            frame.size());
    return 0;
}
