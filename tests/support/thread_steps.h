// What each thread of a test is doing and since when, so that a test
// which stops at its deadline can say where each thread was:
//   thread 2: reading clip 3 for 120.0 s
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class ThreadSteps {
public:
    // Threads are named `name` and their index: "thread 0", "thread 1"...
    explicit ThreadSteps(int threads, const char* name = "thread");
    ThreadSteps(const ThreadSteps&) = delete;
    ThreadSteps& operator=(const ThreadSteps&) = delete;

    // Thread `index` starts `what`, a string literal, followed by `number`
    // unless that is negative ("reading clip 3"). Allocates nothing.
    void mark(int index, const char* what, int number = -1);

    // One line per thread: its step and how long it has been in it.
    std::string report() const;

    // Keeps the report as it is now, the first time only, and writes it to
    // standard error at once, in case the test never gets to say it.
    void note_deadline();
    // The report kept by note_deadline(); empty if it was not called.
    std::string at_deadline() const;

private:
    // Relaxed atomics, not a lock: a lock taken by every thread would
    // order their calls into the library, and ThreadSanitizer would miss
    // a race between them. Each step is written by its own thread only.
    struct Step {
        std::atomic<const char*> what{"not started"};
        std::atomic<int> number{-1};
        std::atomic<std::chrono::steady_clock::rep> since{0};
    };

    const char* name_;
    std::vector<Step> steps_;
    mutable std::mutex kept_mutex_;
    std::string kept_report_;
};

}  // namespace test_support
