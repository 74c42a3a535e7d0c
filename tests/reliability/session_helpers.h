// Small helpers shared by the reliability suites: starting a session on
// the fake decoder and timing calls.
#pragma once

#include <chrono>
#include <string>

#include "abi/plugin_abi.h"
#include "tests/support/fake_decoder_run.h"

namespace reliability {

// The small frame most sessions of these suites ask for.
inline constexpr int kWidth = 16;
inline constexpr int kHeight = 6;
inline constexpr int kRowBytes = kWidth * 4;

inline const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

struct Started {
    StatusCode status;
    Session* session;
};

inline Started begin(const std::string& clip, int width, int height, const test_support::Settings& settings) {
    Started started{0, nullptr};
    started.status =
        importer().Begin(clip.c_str(), width, height, 0.0f, settings.values, 2, &started.session);
    return started;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A count for a loop: `native` on Linux, `windows` under Wine (whose
// process start is many times slower), unless the environment variable
// `name` gives one.
int count_from_environment(const char* name, int native, int windows);

}  // namespace reliability
