/*
 * A positive integer in the named environment variable wins; zero, negative or unparsable text
 * falls back to the platform's default.
 */
#include "tests/reliability/session_helpers.h"

#include <cstdlib>

namespace reliability {

int count_from_environment(const char* name, int native, int windows) {
    if (const char* text = std::getenv(name)) {
        const int value = std::atoi(text);
        if (value > 0) return value;
    }
#ifdef _WIN32
    (void)native;
    return windows;
#else
    (void)windows;
    return native;
#endif
}

}  // namespace reliability
