// The gate the concurrency tests meet at: threads that all come go on
// together, meeting after meeting; threads that wait for one who never
// comes give up at their deadline, and the steps kept then name them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/thread_gate.h"
#include "tests/support/thread_steps.h"

namespace {

using std::chrono::steady_clock;
using test_support::ThreadGate;
using test_support::ThreadSteps;

TEST(ThreadGate, ThreadsGoOnOnlyWhenAllHaveArrivedMeetingAfterMeeting) {
    constexpr int kThreads = 4;
    constexpr int kMeetings = 200;
    ThreadGate gate(kThreads);
    const auto deadline = steady_clock::now() + std::chrono::minutes(2);
    // arrivals[m]: how many threads had come to meeting m; each must see
    // all of them on leaving it.
    std::vector<std::atomic<int>> arrivals(kMeetings);
    std::atomic<int> early{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int m = 0; m < kMeetings; ++m) {
                ++arrivals[static_cast<std::size_t>(m)];
                if (!gate.arrive_and_wait(deadline)) ++refused;
                if (arrivals[static_cast<std::size_t>(m)].load() != kThreads) ++early;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(early.load(), 0) << "a thread left a meeting before everyone had come";
}

// The waiting threads' shared state outlives the test, should a wait
// never return: the test then fails instead of hanging, leaving those
// threads behind.
struct Waiters {
    ThreadGate gate;
    ThreadSteps steps;
    std::mutex mutex;
    std::condition_variable returned;
    int waits_returned = 0;
    int waits_met = 0;
    steady_clock::time_point first_return{};

    Waiters(int expected, int waiting) : gate(expected), steps(waiting) {}
};

TEST(ThreadGate, WaitersForAThreadThatNeverComesGiveUpAtTheDeadlineAndTheStepsNameThem) {
    // Three expected, two come.
    constexpr int kWaiting = 2;
    auto waiters = std::make_shared<Waiters>(kWaiting + 1, kWaiting);
    const auto deadline = steady_clock::now() + std::chrono::seconds(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kWaiting; ++t) {
        threads.emplace_back([waiters, deadline, t] {
            waiters->steps.mark(t, "waiting at the start line");
            const bool met = waiters->gate.arrive_and_wait(deadline);
            if (!met) waiters->steps.note_deadline();
            const auto now = steady_clock::now();
            std::lock_guard<std::mutex> lock(waiters->mutex);
            if (waiters->waits_returned++ == 0) waiters->first_return = now;
            waiters->waits_met += met ? 1 : 0;
            waiters->returned.notify_all();
        });
    }

    bool all_returned = false;
    {
        std::unique_lock<std::mutex> lock(waiters->mutex);
        all_returned = waiters->returned.wait_for(lock, std::chrono::seconds(30),
                                                  [&] { return waiters->waits_returned == kWaiting; });
    }
    for (std::thread& thread : threads) {
        if (all_returned) thread.join();
        else thread.detach();
    }
    ASSERT_TRUE(all_returned) << "the waits were still waiting 30 s in, with a deadline of 1 s";

    EXPECT_EQ(waiters->waits_met, 0) << "a wait reported a meeting that never happened";
    EXPECT_GE(waiters->first_return, deadline) << "a wait gave up before its deadline";
    const std::string report = waiters->steps.at_deadline();
    EXPECT_NE(report.find("thread 0: waiting at the start line for "), std::string::npos) << report;
    EXPECT_NE(report.find("thread 1: waiting at the start line for "), std::string::npos) << report;
}

TEST(ThreadGate, OnceAWaitHasGivenUpLaterArrivalsAreToldAtOnce) {
    ThreadGate gate(2);
    EXPECT_FALSE(gate.arrive_and_wait(steady_clock::now() + std::chrono::milliseconds(100)));
    // The second of two: without the first, who gave up, there is no
    // meeting to complete, and no reason to wait out this deadline.
    const auto later = steady_clock::now() + std::chrono::minutes(2);
    EXPECT_FALSE(gate.arrive_and_wait(later));
    EXPECT_LT(steady_clock::now(), later) << "it waited out its deadline";
}

}  // namespace
