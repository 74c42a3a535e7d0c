// What a process has open, to prove that nothing leaks: handles on
// Windows, file descriptors on Linux, and child processes on both.
#pragma once

#include <vector>

namespace test_support {

// Open handles of the kinds the library opens, file-like, process and
// thread (Windows), or descriptors in /proc/self/fd (Linux); never 0 in a
// running process, so a test can check the count is real.
long open_handle_count();

// Process ids of this process's children; on Linux zombies count too.
std::vector<long> child_process_ids();

// The same for any process, while it lives.
std::vector<long> child_process_ids(long parent);

inline int child_process_count() { return static_cast<int>(child_process_ids().size()); }

}  // namespace test_support
