// The pipe's own limit: starts the plug-in's decoder command with its
// output on a pipe of PIPE_BYTES (0 keeps the kernel's default) and reads
// the stream with reads of READ_BYTES into one frame-sized buffer, the same
// destination the plug-in fills. With READ_BYTES = one row it mirrors the
// plug-in's reads; with large reads it shows what the row-sized reads cost.
// "plain" runs the command with the plain fit as its filter instead.
// Prints one JSON object on stdout.
//
// usage: pipe_reader CLIP WIDTH HEIGHT PIPE_BYTES READ_BYTES [plain]
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clock.h"
#include "decoder_args.h"
#include "frame_crc.h"
#include "process_usage.h"

extern char** environ;

namespace {

bool spawn_decoder(const ffmpeg_import::DecoderCommand& command, int output, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    int error = posix_spawnp(pid, command.argv[0], &actions, nullptr,
                             const_cast<char* const*>(command.argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: pipe_reader CLIP WIDTH HEIGHT PIPE_BYTES READ_BYTES [plain]\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int pipe_bytes = std::atoi(argv[4]);
    const std::size_t read_bytes = std::strtoull(argv[5], nullptr, 10);
    ffmpeg_import::DecoderCommand command;
    if (read_bytes == 0 || !bench::build_default_command(argv[1], width, height, &command,
                                                         bench::filter_named(argc == 7 ? argv[6] : nullptr))) {
        std::fprintf(stderr, "pipe_reader: bad arguments\n");
        return 2;
    }

    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4, 0);
    const double started = bench::seconds_now();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    int granted = pipe_bytes > 0 ? fcntl(fds[0], F_SETPIPE_SZ, pipe_bytes) : fcntl(fds[0], F_GETPIPE_SZ);
    pid_t pid;
    if (!spawn_decoder(command, fds[1], &pid)) {
        std::fprintf(stderr, "pipe_reader: could not start %s\n", command.argv[0]);
        return 1;
    }
    close(fds[1]);

    std::size_t total = 0;
    std::size_t offset = 0;  // within the frame
    for (;;) {
        ssize_t got = read(fds[0], frame.data() + offset, std::min(read_bytes, frame.size() - offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        offset = (offset + static_cast<std::size_t>(got)) % frame.size();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = bench::seconds_now() - started;

    if (total % frame.size() != 0) {
        std::fprintf(stderr, "pipe_reader: the stream ended mid-frame\n");
        return 1;
    }
    std::printf("{\"frames\": %zu, \"seconds\": %.6f, \"pipe_bytes\": %d, \"read_bytes\": %zu, "
                "\"last_frame_crc32\": %" PRIu32 ", ",
                total / frame.size(), seconds, granted, read_bytes,
                bench::frame_crc32(frame.data(), frame.size()));
    bench::print_usage_fields();
    std::printf("}\n");
    return 0;
}
