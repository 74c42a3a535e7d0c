#include "tests/support/child_watchdog.h"

#include <chrono>

#include "tests/support/open_handles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace test_support {

void kill_child_processes() {
    for (long id : child_process_ids()) {
#ifdef _WIN32
        HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
        if (child == nullptr) continue;
        TerminateProcess(child, 9);
        CloseHandle(child);
#else
        kill(static_cast<pid_t>(id), SIGKILL);
#endif
    }
}

ChildWatchdog::ChildWatchdog(int seconds)
    : ChildWatchdog(std::chrono::steady_clock::now() + std::chrono::seconds(seconds), {}) {}

ChildWatchdog::ChildWatchdog(std::chrono::steady_clock::time_point deadline, std::function<void()> before_killing)
    : thread_([this, deadline, before_killing = std::move(before_killing)] {
          {
              std::unique_lock<std::mutex> lock(mutex_);
              if (done_.wait_until(lock, deadline, [this] { return finished_; })) return;
              fired_ = true;
          }
          if (before_killing) before_killing();
          kill_child_processes();
      }) {}

ChildWatchdog::~ChildWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

}  // namespace test_support
