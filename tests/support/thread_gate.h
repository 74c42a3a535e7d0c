// A meeting point for a fixed number of threads: each waits there until
// all have arrived, then all go on, and the gate is ready for the next
// meeting.
//
// A mutex and a condition variable, not std::barrier: libstdc++ 12 has no
// futex on MinGW, so its barrier, latch, semaphores and atomic waits share
// a pool of condition variables there, and under Wine a barrier was seen
// to leave every thread waiting for good.
//
// Every wait has a deadline. The first wait to reach it breaks the gate:
// the threads still waiting and any that arrive later are told at once,
// so a thread that never comes makes a failure to report, not a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

class ThreadGate {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit ThreadGate(int threads) : threads_(threads) {}
    ThreadGate(const ThreadGate&) = delete;
    ThreadGate& operator=(const ThreadGate&) = delete;

    // True once every thread of this meeting has arrived; false when the
    // deadline passed first or the gate was already broken.
    bool arrive_and_wait(Deadline deadline);

private:
    std::mutex mutex_;
    std::condition_variable all_here_;
    const int threads_;
    int arrived_ = 0;
    unsigned long meetings_held_ = 0;
    bool broken_ = false;
};

}  // namespace test_support
