// The tests' own process starts. Under Wine (Debian's wine64, which has no
// preloader) a start now and then fails before the new process runs, with
// ERROR_INTERNAL_ERROR: the system's address randomisation laid the new
// process's heap over the page Wine shares with every process (0x7ffe0000).
// Windows does not fail so. The tests try that error again, as the plug-in
// does, so that a loaded machine does not fail a run for Wine's sake; any
// other error stays a failure, and every failure is printed with its code.
#pragma once

#include <windows.h>

#include <cstdio>

namespace test_support {

// Calls `start`, one CreateProcess given a fresh command line each time,
// until it succeeds, or fails with another error, or has failed three
// times. Returns ERROR_SUCCESS or the last failure's GetLastError().
template <typename Start>
DWORD start_retrying(const char* what, Start start) {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (start()) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        std::fprintf(stderr, "[ start    ] %s: CreateProcess failed with error %lu (attempt %d of %d)\n", what,
                     error, attempt, kAttempts);
        std::fflush(stderr);
        if (error != ERROR_INTERNAL_ERROR || attempt == kAttempts) return error;
    }
}

}  // namespace test_support
