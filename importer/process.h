// The platform's process layer: one pipe, one child, nothing else.
//
// process_win32.cpp and process_posix.cpp implement the same steps in the
// same order under the same names, so they can be read side by side. The
// session code (session.cpp) decides the order of the steps and every
// status; this layer only does each step and says whether it worked.
#pragma once

#include <cstddef>

#include "importer/decoder_command.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace ffmpeg_import::process {

// What waiting for the child has found out about it.
enum class Exit {
    running,  // not exited when the wait ended (or the wait itself failed)
    clean,    // exited with code 0
    failed,   // exited with another code, or (POSIX) was killed by a signal
    unknown,  // gone, but its status went elsewhere (a POSIX host that ignores SIGCHLD)
};

#ifdef _WIN32
using PipeEnd = void*;  // HANDLE
struct Child {
    void* handle = nullptr;  // process HANDLE
    Exit exit = Exit::running;
};
#else
using PipeEnd = int;  // file descriptor
struct Child {
    pid_t pid = -1;
    Exit exit = Exit::running;  // anything but running: waitpid has collected it, no zombie left
};
#endif

struct Pipe {
    PipeEnd read_end;
    PipeEnd write_end;
};

// Largest single read: ReadFile counts in 32 bits and read() in ssize_t,
// while a row of a wide frame can be larger than either.
inline constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

// The grace period End gives the decoder after closing its output.
inline constexpr int kExitGraceMilliseconds = 2000;

// An anonymous pipe for the child's standard output.
bool create_pipe(Pipe* pipe) noexcept;

// Keeps the read end out of every child (ours and any other).
void keep_read_end_private(PipeEnd read_end) noexcept;

// Starts the decoder with standard output on `output`. The child inherits
// nothing of ours but that end (and the standard handles it is given).
bool start_child(const DecoderCommand& command, PipeEnd output, Child* child) noexcept;

void close_pipe_end(PipeEnd end) noexcept;

// A piece of the host's frame memory still to fill, in stream order.
struct RowSpan {
    unsigned char* data;
    std::size_t size;
};

// The rows one read may fill at most; the spans live on the reader's stack.
inline constexpr int kMaxRowsPerRead = 64;

// One blocking read into `spans`, filled in order. POSIX scatters one
// readv over all of them, so a frame crosses the pipe in a few calls
// instead of one per row; Windows reads what the first still misses.
// Returns the number of bytes read; 0 means the stream has ended or failed.
std::size_t read_pipe_into(PipeEnd end, const RowSpan* spans, int count) noexcept;

// One blocking read of at most `size` bytes. Returns the number of bytes
// read; 0 means the stream has ended (the writer is gone) or failed.
std::size_t read_pipe(PipeEnd end, void* into, std::size_t size) noexcept;

// Waits at most `milliseconds` for the child to exit and says how it
// ended. Once it has exited, the answer is kept in `child` and later calls
// return it without waiting or asking the system again.
Exit wait_for_exit(Child* child, int milliseconds) noexcept;

// Ends the child at once (exit code 1 on Windows, SIGKILL on POSIX).
void terminate_child(Child* child) noexcept;

// Lets go of the child: closes its handle, or reaps it so no zombie is left.
void release_child(Child* child) noexcept;

}  // namespace ffmpeg_import::process
