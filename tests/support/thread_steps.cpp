#include "tests/support/thread_steps.h"

#include <cstdio>

namespace test_support {

namespace {

std::chrono::steady_clock::rep now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

ThreadSteps::ThreadSteps(int threads, const char* name) : name_(name), steps_(static_cast<std::size_t>(threads)) {
    for (Step& step : steps_) step.since.store(now(), std::memory_order_relaxed);
}

void ThreadSteps::mark(int index, const char* what, int number) {
    Step& step = steps_[static_cast<std::size_t>(index)];
    step.what.store(what, std::memory_order_relaxed);
    step.number.store(number, std::memory_order_relaxed);
    step.since.store(now(), std::memory_order_relaxed);
}

std::string ThreadSteps::report() const {
    const auto at = now();
    std::string report;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const Step& step = steps_[i];
        report += std::string(name_) + " " + std::to_string(i) + ": " + step.what.load(std::memory_order_relaxed);
        const int number = step.number.load(std::memory_order_relaxed);
        if (number >= 0) report += " " + std::to_string(number);
        const std::chrono::steady_clock::duration in_it(at - step.since.load(std::memory_order_relaxed));
        char seconds[40];
        std::snprintf(seconds, sizeof seconds, " for %.1f s\n", std::chrono::duration<double>(in_it).count());
        report += seconds;
    }
    return report;
}

void ThreadSteps::note_deadline() {
    std::lock_guard<std::mutex> lock(kept_mutex_);
    if (!kept_report_.empty()) return;
    kept_report_ = report();
    std::fprintf(stderr, "at the deadline:\n%s", kept_report_.c_str());
}

std::string ThreadSteps::at_deadline() const {
    std::lock_guard<std::mutex> lock(kept_mutex_);
    return kept_report_;
}

}  // namespace test_support
