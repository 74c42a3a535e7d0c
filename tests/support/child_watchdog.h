// A guard for tests whose failure would be a hang: if the scope has not
// ended within its time, it kills every child of this process, so a read
// blocked on a decoder returns and the test fails instead of holding the
// run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace test_support {

class ChildWatchdog {
public:
    explicit ChildWatchdog(int seconds);
    // Fires at `deadline`, and calls `before_killing` first: a test whose
    // threads also wait on each other notes there what each was doing.
    ChildWatchdog(std::chrono::steady_clock::time_point deadline, std::function<void()> before_killing);
    ~ChildWatchdog();
    ChildWatchdog(const ChildWatchdog&) = delete;
    ChildWatchdog& operator=(const ChildWatchdog&) = delete;

    // True once it has had to kill.
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Kills every child of this process at once.
void kill_child_processes();

}  // namespace test_support
