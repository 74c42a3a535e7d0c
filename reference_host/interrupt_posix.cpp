#include <signal.h>

#include <atomic>

#include "reference_host/interrupt.h"

namespace import_clip {

namespace {

std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void on_signal(int) { g_requested.store(true); }

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Once only: the next signal takes its default course.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away from --raw output shows as a failed write,
    // which ends the session, instead of killing the host mid-session.
    signal(SIGPIPE, SIG_IGN);
}

bool interrupt_requested() { return g_requested.load(); }

void session_closed() {}

}  // namespace import_clip
