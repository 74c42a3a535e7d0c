// Prints the argv the plug-in would start for CLIP at WIDTH x HEIGHT, one
// token per line, so the benchmark's "limit" runs exactly that command
// ("plain": with the plain fit as its filter instead; "unconverted": as
// if the clip's header gave no colour).
//
// usage: decoder_argv CLIP WIDTH HEIGHT [plain|unconverted]
#include <cstdio>
#include <cstdlib>

#include "decoder_args.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: decoder_argv CLIP WIDTH HEIGHT [plain|unconverted]\n");
        return 2;
    }
    ffmpeg_import::DecoderCommand command;
    if (!bench::build_default_command(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), &command,
                                      bench::filter_named(argc == 5 ? argv[4] : nullptr))) {
        std::fprintf(stderr, "decoder_argv: the library refuses this request\n");
        return 1;
    }
    for (int i = 0; i < command.argc; ++i) std::printf("%s\n", command.argv[i]);
    return 0;
}
