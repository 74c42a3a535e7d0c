#include "tests/support/thread_gate.h"

namespace test_support {

bool ThreadGate::arrive_and_wait(Deadline deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_) return false;
    const unsigned long meeting = meetings_held_;
    if (++arrived_ == threads_) {
        arrived_ = 0;
        ++meetings_held_;
        all_here_.notify_all();
        return true;
    }
    const auto over = [&] { return meetings_held_ != meeting || broken_; };
    if (!all_here_.wait_until(lock, deadline, over)) {
        broken_ = true;
        all_here_.notify_all();
    }
    return meetings_held_ != meeting;
}

}  // namespace test_support
