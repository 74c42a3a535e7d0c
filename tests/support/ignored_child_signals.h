// For the scope: this process ignores SIGCHLD, as some hosts do, so the
// kernel reaps its children and their exit status is gone. Restored on
// every way out, a failed assertion's early return included. POSIX only.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

namespace test_support {

class IgnoredChildSignals {
public:
    IgnoredChildSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ignoring_ = sigaction(SIGCHLD, &ignore, &saved_) == 0;
        EXPECT_TRUE(ignoring_) << "SIGCHLD cannot be ignored here";
    }
    ~IgnoredChildSignals() {
        if (ignoring_) sigaction(SIGCHLD, &saved_, nullptr);
    }
    IgnoredChildSignals(const IgnoredChildSignals&) = delete;
    IgnoredChildSignals& operator=(const IgnoredChildSignals&) = delete;

private:
    struct sigaction saved_ {};
    bool ignoring_ = false;
};

}  // namespace test_support
