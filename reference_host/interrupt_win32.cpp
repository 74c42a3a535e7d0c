#include <windows.h>

#include <atomic>

#include "reference_host/interrupt.h"

namespace import_clip {

namespace {

std::atomic<bool> g_requested{false};
HANDLE g_session_closed = nullptr;

// The longest a closing console waits for the session to end: End itself
// gives the decoder 2000 ms.
constexpr DWORD kCloseWaitMilliseconds = 4000;

// Runs on a thread of its own that the system starts.
BOOL WINAPI on_console_event(DWORD event) {
    // A second Ctrl-C takes the default course and ends the process.
    if (g_requested.exchange(true) && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) return FALSE;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends as soon as this returns: hold it until End ran.
        if (g_session_closed != nullptr) WaitForSingleObject(g_session_closed, kCloseWaitMilliseconds);
    }
    return TRUE;
}

}  // namespace

void install_interrupt_handler() {
    g_session_closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested() { return g_requested.load(); }

void session_closed() {
    if (g_session_closed != nullptr) SetEvent(g_session_closed);
}

}  // namespace import_clip
