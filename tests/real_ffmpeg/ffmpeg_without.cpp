// ffmpeg_without_libvpx and ffmpeg_without_zscale: the real FFmpeg as a
// build without libvpx, or without the zscale filter (libzimg), is.
//
// Built twice from this file. Without libvpx (FFMPEG_IMPORT_LACKS_LIBVPX),
// a command that names a video decoder (-c:v, -c:v:0, ...) fails at once;
// without zscale, a command whose filters name zscale does. Each fails with
// FFmpeg's own words on standard error and exit code 1, before any output:
// what an FFmpeg built without them does. Any other command runs the real
// FFmpeg (FFMPEG_IMPORT_TEST_FFMPEG) with the same arguments and the same
// standard handles, and exits with its exit code.
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "tests/support/start_retry_win32.h"
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
#ifdef FFMPEG_IMPORT_LACKS_LIBVPX
        if (std::strncmp(argv[i], "-c:v", 4) == 0) {
            std::fprintf(stderr, "Unknown decoder '%s'\n", argv[i + 1]);
            return 1;
        }
#else
        if (std::strcmp(argv[i], "-vf") == 0 && std::strstr(argv[i + 1], "zscale") != nullptr) {
            std::fprintf(stderr, "No such filter: 'zscale'\nError reinitializing filters!\n");
            return 1;
        }
#endif
    }
#ifdef _WIN32
    // The arguments exactly as this program got them: its command line
    // after its own name, behind the real FFmpeg's quoted path.
    const wchar_t* rest = GetCommandLineW();
    bool quoted = false;
    for (; *rest != L'\0' && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest)
        if (*rest == L'"') quoted = !quoted;
    std::string ffmpeg = FFMPEG_IMPORT_TEST_FFMPEG;
    for (char& c : ffmpeg)
        if (c == '/') c = '\\';
    std::wstring command = L"\"" + std::wstring(ffmpeg.begin(), ffmpeg.end()) + L"\"" + rest;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (test_support::start_retrying("ffmpeg", [&] {
            std::wstring line = command;  // CreateProcessW may write into it
            return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &started);
        }) != ERROR_SUCCESS)
        return 1;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    return static_cast<int>(code);
#else
    argv[0] = const_cast<char*>(FFMPEG_IMPORT_TEST_FFMPEG);
    execv(argv[0], argv);
    return 1;
#endif
}
