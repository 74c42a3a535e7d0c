// The library's only process-wide state: the most recent failure text and
// the host's services. Both are written and read from any host thread, so
// they are pointer-sized atomics; relaxed order is enough because each is a
// lone pointer to constant (or host-owned, stable) data.
#pragma once

#include "abi/plugin_abi.h"

namespace ffmpeg_import {

inline constexpr char kPluginId[] = "zul.ffmpeg_import";

// Points last_error at `text` (a constant of the library) and returns
// `status`, so a failure path reads `return fail(2, text::kBadArguments);`.
FovraStatusCode fail(FovraStatusCode status, const char* text) noexcept;

const char* last_error() noexcept;

const FovraHostApi* current_host() noexcept;
void set_host(const FovraHostApi* api) noexcept;

// Sends one line to the host's log callback, if a host with a log is set.
void log_to_host(const char* text) noexcept;

}  // namespace ffmpeg_import
