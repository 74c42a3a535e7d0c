// The library's process-wide state: the most recent failure text and the
// host's services. (On Windows the process layer also keeps the job its
// decoders run in: importer/process/decoder_job_win32.h.) Both are written and read
// from any host thread, so they are pointer-sized atomics; relaxed order is
// enough because each is a lone pointer to constant (or host-owned, stable)
// data.
#pragma once

#include <atomic>

#include "abi/plugin_abi.h"

namespace ffmpeg_import {

// The plug-in's identifier, also the source of its log lines.
inline constexpr char PLUGIN_ID[] = "zul.ffmpeg_import";

// The text of the most recent failure: never null, never cleared; it only
// ever points at constant texts of the library.
extern std::atomic<const char*> last_error;

// The host's services from FovraPluginInit to FovraPluginShutdown, or null.
extern std::atomic<const HostApi*> host;

// Points last_error at `text` (a constant of the library) and returns
// `status`, so a failure path reads `return fail(2, text::kBadArguments);`.
StatusCode fail(StatusCode status, const char* text) noexcept;

// Sends one line to the host's log callback, if a host with a log is set.
void log_to_host(const char* text) noexcept;

}  // namespace ffmpeg_import
