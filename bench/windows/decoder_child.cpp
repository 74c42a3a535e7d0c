#include "decoder_child.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "decoder_args.h"
#include "frame_crc.h"

namespace win_bench {

HANDLE start_decoder(const char* clip, int width, int height, HANDLE output) {
    ffmpeg_import::DecoderCommand command;
    if (!bench::build_default_command(clip, width, height, &command)) return nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessA(nullptr, command.text, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &started);
    CloseHandle(input);
    if (!ok) {
        std::fprintf(stderr, "could not start: %s\n", command.text);
        return nullptr;
    }
    CloseHandle(started.hThread);
    return started.hProcess;
}

void finish_decoder(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

void print_result(long frames, double seconds, double begin_seconds, long long read_calls,
                  const std::uint8_t* last_frame, std::size_t frame_bytes, Gaps gaps) {
    std::printf("{\"frames\": %ld, \"seconds\": %.6f, \"begin_ms\": %.3f, \"read_calls\": %lld", frames, seconds,
                begin_seconds * 1000.0, read_calls);
    if (last_frame != nullptr)
        std::printf(", \"last_frame_crc32\": %" PRIu32, bench::frame_crc32(last_frame, frame_bytes));
    if (gaps != Gaps::none) std::printf(", \"gaps_intact\": %s", gaps == Gaps::intact ? "true" : "false");
    std::printf("}\n");
}

}  // namespace win_bench
