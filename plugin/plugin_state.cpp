#include "plugin/plugin_state.h"

#include <atomic>

#include "plugin/status_texts.h"

namespace ffmpeg_import {
namespace {

// Constant-initialised: loading the library runs no code of ours.
constinit std::atomic<const char*> g_last_error{text::kNone};
constinit std::atomic<const FovraHostApi*> g_host{nullptr};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<const FovraHostApi*>::is_always_lock_free);

}  // namespace

FovraStatusCode fail(FovraStatusCode status, const char* text) noexcept {
    g_last_error.store(text, std::memory_order_relaxed);
    return status;
}

const char* last_error() noexcept { return g_last_error.load(std::memory_order_relaxed); }

const FovraHostApi* current_host() noexcept { return g_host.load(std::memory_order_relaxed); }

void set_host(const FovraHostApi* api) noexcept { g_host.store(api, std::memory_order_relaxed); }

void log_to_host(const char* text) noexcept {
    const FovraHostApi* api = current_host();
    if (api != nullptr && api->log != nullptr) api->log(kPluginId, text);
}

}  // namespace ffmpeg_import
