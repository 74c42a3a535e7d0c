// What a process has open, to prove that nothing leaks: handles on
// Windows, file descriptors on Linux, and child processes on both.
#pragma once

namespace test_support {

// Open handles (Windows) or descriptors in /proc/self/fd (Linux); never 0
// in a running process, so a test can check the count is real.
long open_handle_count();

// Live child processes of this process; on Linux zombies count too.
int child_process_count();

}  // namespace test_support
