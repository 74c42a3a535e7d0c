/*
 * Defines the process-wide failure text and host record; fail stores a constant text and returns
 * the status unchanged, and log_to_host forwards a line only while a host with a log is linked.
 */
#include "plugin/plugin_state.h"

#include "plugin/status_texts.h"

namespace ffmpeg_import {

// Constant-initialised: loading the library runs no code of ours.
constinit std::atomic<const char*> last_error{text::kNone};
constinit std::atomic<const HostApi*> host{nullptr};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<const HostApi*>::is_always_lock_free);

StatusCode fail(StatusCode status, const char* text) noexcept {
    last_error.store(text, std::memory_order_relaxed);
    return status;
}

void log_to_host(const char* text) noexcept {
    // One load, so the null checks and the call use the same record even if Shutdown clears host
    // meanwhile.
    const HostApi* api = host.load(std::memory_order_relaxed);
    if (api != nullptr && api->log != nullptr) api->log(PLUGIN_ID, text);
}

}  // namespace ffmpeg_import
