/*
 * Turns a failed decoder start into one line for the host's log. format_start_failure copies the
 * program name with control bytes masked, then picks one shape of line: the step alone when there
 * is no error code, the attempt count when there were several, otherwise the system's reason plus,
 * when set, the interpreter or the file found. log_start_failure formats into a stack buffer and
 * hands it to log_to_host.
 */
#include "importer/process/start_failure_log.h"

#include <cstdio>

#include "importer/process/system_error.h"
#include "importer/text/command_line_limits.h"
#include "plugin/plugin_state.h"

namespace ffmpeg_import {
namespace {

#ifdef _WIN32
constexpr const char* kErrorName = "error";
#else
constexpr const char* kErrorName = "errno";
#endif

// Room for the program's name (259 bytes), the longest step, the
// system's words, and the file found with its interpreter (446).
constexpr std::size_t kLineBytes = 1024;

}  // namespace

void format_start_failure(const char* program_name, const process::StartFailure& failure, char* line,
                          std::size_t capacity) noexcept {
    // With no room at all, `line` is left untouched, not even given a NUL.
    if (capacity == 0) return;
    char program[kProgramNameCapacity];
    std::size_t length = 0;
    // Stops one byte short of the buffer so the NUL fits; a longer name is cut. The unsigned cast
    // keeps bytes from 0x80 up as they are, so UTF-8 names pass through.
    for (const char* c = program_name; *c != '\0' && length + 1 < sizeof program; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        program[length++] = byte < 0x20 || byte == 0x7F ? '?' : *c;
    }
    program[length] = '\0';
    const char* step = failure.step != nullptr ? failure.step : "the start failed";
    // No system code to explain: only the step is told.
    if (failure.error == 0) {
        std::snprintf(line, capacity, "could not start \"%s\": %s", program, step);
        return;
    }
    char reason[256];
    system_error_text(failure.error, reason, sizeof reason);
    // Repeated attempts report their count and leave out the found file and interpreter.
    if (failure.attempts > 1) {
        std::snprintf(line, capacity, "could not start \"%s\": %s failed with %s %d (%s), %u attempts", program,
                      step, kErrorName, failure.error, reason, failure.attempts);
        return;
    }
    // A file the system says is not there, though it is: what it is.
    if (failure.interpreter[0] != '\0') {
        std::snprintf(line, capacity,
                      "could not start \"%s\": %s failed with %s %d (%s): the file found, \"%s\", is a script "
                      "whose interpreter, \"%s\", is missing or cannot be run",
                      program, step, kErrorName, failure.error, reason, failure.found, failure.interpreter);
        return;
    }
    // A file was found but no interpreter was named.
    if (failure.found[0] != '\0') {
        std::snprintf(line, capacity,
                      "could not start \"%s\": %s failed with %s %d (%s): the file found, \"%s\", is there, "
                      "but not what the system needs to run it",
                      program, step, kErrorName, failure.error, reason, failure.found);
        return;
    }
    std::snprintf(line, capacity, "could not start \"%s\": %s failed with %s %d (%s)", program, step, kErrorName,
                  failure.error, reason);
}

// Not inlined into Begin: the line is on the stack only when a start fails.
[[gnu::noinline]] void log_start_failure(const char* program, const process::StartFailure& failure) noexcept {
    char line[kLineBytes];
    format_start_failure(program, failure, line, sizeof line);
    log_to_host(line);
}

}  // namespace ffmpeg_import
