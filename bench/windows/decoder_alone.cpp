// The decoder alone: the DLL's command with its output on NUL, timed from
// the start of the child to its exit, as the other tools time theirs.
//
// usage: decoder_alone CLIP WIDTH HEIGHT FRAMES
#include <cstdio>
#include <cstdlib>

#include "clock.h"
#include "decoder_child.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: decoder_alone CLIP WIDTH HEIGHT FRAMES\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    const double started = bench::seconds_now();
    HANDLE decoder = win_bench::start_decoder(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), nul);
    if (decoder == nullptr) return 1;
    const double begun = bench::seconds_now();
    CloseHandle(nul);
    win_bench::finish_decoder(decoder);
    // NUL swallows everything: the frame count is the clip's.
    win_bench::print_result(std::atol(argv[4]), bench::seconds_now() - started, begun - started, 0, nullptr, 0);
    return 0;
}
