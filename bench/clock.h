// Wall-clock seconds on a monotonic clock, for timing whole imports.
#pragma once

#include <chrono>

namespace bench {

inline double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace bench
