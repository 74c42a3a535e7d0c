// The platform's process layer: one pipe, one child, nothing else.
//
// process_win32.cpp and process_posix.cpp implement the same steps in the
// same order under the same names, so they can be read side by side. The
// session code (session.cpp) decides the order of the steps and every
// status; this layer only does each step and says whether it worked.
#pragma once

#include <cstddef>


#ifndef _WIN32
#include <sys/types.h>
#endif

namespace ffmpeg_import::process {

// What waiting for the child has found out about it.
enum class Exit {
    running,  // not exited when the wait ended (or the wait itself failed)
    clean,    // exited with code 0
    failed,   // exited with another code: it gave up
    killed,   // ended from outside or by a crash: a signal (POSIX), or an
              // exception's status as its exit code (Windows, 0xC0000000 and up)
    unknown,  // gone, but its status went elsewhere (a POSIX host that ignores SIGCHLD)
};

// Where the decoder's standard error goes: the host's, or nowhere (for a
// second start that would only repeat the first one's errors).
enum class ErrorOutput { host, discarded };

#ifdef _WIN32
// The read end: a named pipe opened for overlapped reads, and the event
// those reads complete on, so that a read can also wait for the child.
struct ReadEnd {
    void* pipe = nullptr;   // HANDLE
    void* ready = nullptr;  // HANDLE of a manual-reset event
};
using WriteEnd = void*;  // HANDLE, the child's end
struct Child {
    void* handle = nullptr;  // process HANDLE: signalled once the child has exited
    Exit exit = Exit::running;
};
#else
using ReadEnd = int;   // file descriptor, non-blocking: a read waits in poll()
using WriteEnd = int;  // file descriptor, the child's end
struct Child {
    pid_t pid = -1;
    int exit_watch = -1;        // pidfd, readable once the child has exited; -1 when none could be had
                                // (Linux before 5.3, no descriptor left): reads then ask waitid
    Exit exit = Exit::running;  // anything but running: waitpid has collected it, no zombie left
};
#endif

struct Pipe {
    ReadEnd read_end;
    WriteEnd write_end;
};

// Largest single read: ReadFile counts in 32 bits and read() in ssize_t,
// while a row of a wide frame can be larger than either.
inline constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

// The grace period End gives the decoder after closing its output.
inline constexpr int kExitGraceMilliseconds = 2000;

// A pipe for the child's standard output. Nothing of it is inheritable
// from its creation on, so the read end reaches no child, ours or any
// other: start_child lends the write end to the child alone.
bool create_pipe(Pipe* pipe) noexcept;

// Why a start failed: the step, and the system's own error for it, so that
// a host author can tell a missing program from one the system refuses.
struct StartFailure {
    // The system call that failed ("posix_spawn", "CreateProcessW", ...),
    // or, where the step is the importer's own (finding the program,
    // refusing a batch file), what it found, in words. A constant text.
    const char* step = nullptr;
    // errno (POSIX) or GetLastError() (Windows) for a system call; 0 for a
    // step of the importer's own.
    int error = 0;
    // How many times the step was tried: more than one only where a
    // failure the system may not repeat was tried again (Windows).
    unsigned attempts = 1;
    // POSIX: a file that is there, where the system said no such file
    // (ENOENT): the path started, and where it is a script, the
    // interpreter its first line names (#!), which is then what is
    // missing. Empty texts otherwise, and on Windows. Cut to fit.
    static constexpr std::size_t kFoundCapacity = 320;
    static constexpr std::size_t kInterpreterCapacity = 128;
    char found[kFoundCapacity] = {};
    char interpreter[kInterpreterCapacity] = {};
};

// The decoder's command, as the command room built it, borrowed for the
// call: the same tokens as one line and as a list.
struct CommandLine {
    const char* program;      // the program as the host named it: argv[0], unquoted
    const char* text;         // the whole line, as CreateProcess reads it (Windows);
                              // at most kCommandLineCapacity bytes with the NUL
    const char* const* argv;  // the tokens, ending in a null, as posix_spawn takes them (POSIX)
};

// Starts the decoder with standard output on `output` and standard error
// as `errors` says. The child inherits nothing of ours but that end (and
// the standard handles it is given). On
// Windows it runs in the plug-in's job from its first instruction, where
// the system allows, so that it ends with the host (decoder_job_win32.h).
// False, with `*failure` saying why, when it could not be started.
bool start_child(const CommandLine& command, WriteEnd output, ErrorOutput errors, Child* child,
                 StartFailure* failure) noexcept;

void close_pipe_end(ReadEnd end) noexcept;
#ifdef _WIN32
void close_pipe_end(WriteEnd end) noexcept;  // on POSIX both ends are the same type
#endif

// A piece of the host's frame memory still to fill, in stream order.
struct RowSpan {
    unsigned char* data;
    std::size_t size;
};

// The rows one read may fill at most; the spans live on the reader's stack.
inline constexpr int kMaxRowsPerRead = 64;

enum class ReadOutcome {
    data,    // `bytes` > 0 arrived
    ended,   // nothing more will come: every writer is gone, or the child
             // has exited and all it wrote has been read
    failed,  // the read itself failed (not the end of the stream)
};

struct ReadResult {
    ReadOutcome outcome;
    std::size_t bytes;
};

// One read into `spans`, filled in order, that blocks until data arrives,
// the stream ends or `child` exits. POSIX scatters one readv over all of
// them, so a frame crosses the pipe in a few calls instead of one per row;
// Windows reads what the first still misses, which is the rest of the frame
// when the host's rows are contiguous, a block of bottom-up rows, or the
// session's own block that padded rows go through on Windows.
//
// The child's exit ends the stream, not only the last writer's close: a
// process the host started with inheritance on (or a fork of the host) may
// hold a copy of the write end for as long as it lives, and would otherwise
// hold the clip's end. Once the child has exited, what it wrote is still
// read out to the last byte before the end is reported. A read that
// delivers 0 bytes without the end (a writer's empty write) is read again.
// `child` may be null: then only the writers' close ends the stream.
ReadResult read_pipe_into(ReadEnd end, Child* child, const RowSpan* spans, int count) noexcept;

// One read of at most `size` bytes, as above.
ReadResult read_pipe(ReadEnd end, Child* child, void* into, std::size_t size) noexcept;

// Waits at most `milliseconds` for the child to exit and says how it
// ended. Once it has exited, the answer is kept in `child` and later calls
// return it without waiting or asking the system again.
Exit wait_for_exit(Child* child, int milliseconds) noexcept;

// Ends the child at once (exit code 1 on Windows, SIGKILL on POSIX).
void terminate_child(Child* child) noexcept;

// Lets go of the child: closes its handle, or reaps it so no zombie is left.
void release_child(Child* child) noexcept;

}  // namespace ffmpeg_import::process
