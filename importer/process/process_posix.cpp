// POSIX process layer: posix_spawn with an argv (no shell), close-on-exec
// pipe ends, reads retried on EINTR, children always reaped.
//
// A decoder named without a folder is found by program_search_posix.cpp,
// in PATH's absolute folders only, never in the current folder, and
// started by its full path; argv[0] stays the name as given.
//
// A read waits in poll() for data and, through a pidfd, for the decoder's
// exit: a fork of the host made while our write end was open holds a copy
// of it for as long as it lives, and a blocking read would not see the end
// of the stream until that copy closes. Where no pidfd can be had (Linux
// before 5.3, or a host with no descriptor left for it), the read asks
// whether the decoder has exited every 100 ms and after every signal, with
// waitid's WNOWAIT, which leaves its status for wait_for_exit to collect.
//
// The decoder gets /dev/null for input, the pipe for output and the host's
// standard error, and no other descriptor of the host's: one the host
// opened without close-on-exec (a plain pipe(), a socket) would otherwise
// stay open in FFmpeg, and the host's own pipe would see no end while a
// clip decodes.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "importer/process/missing_interpreter_posix.h"
#include "importer/process/process.h"
#include "importer/process/program_search_posix.h"

extern char** environ;

#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
// The decoder must inherit no descriptor of the host's.
#error "needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or later)"
#endif

namespace ffmpeg_import::process {
namespace {

// A host that closed its standard descriptors gets them back from pipe2();
// the child's 0/1/2 must not collide with our ends, so move them above 2.
bool move_above_standard_fds(int* fd) {
    if (*fd > STDERR_FILENO) return true;
    int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return false;
    close(*fd);
    *fd = moved;
    return true;
}

Exit exit_from_status(int status) {
    if (WIFSIGNALED(status)) return Exit::killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Exit::clean : Exit::failed;
}

// A descriptor that becomes readable when the child exits, or -1. It is
// close-on-exec from birth.
int watch_exit(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Without a pidfd, how long a read waits for data before it asks again
// whether the decoder has exited: the most a clip's end can come late.
constexpr int kExitCheckMilliseconds = 100;

// True once the child has exited, without collecting it. A host that lets
// the kernel reap its children has the child gone (ECHILD): exited too.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    int done;
    do {
        done = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return errno == ECHILD;
    return info.si_pid == pid;
}

void sleep_milliseconds(int milliseconds) {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

// The decoder writes 32 KiB at a time. In the kernel's default 64 KiB pipe
// reader and writer take turns every few writes; 1 MiB lets the decoder run
// ahead, so a read mostly finds many rows waiting: at 1080p the reader
// switches context about a third as often and spends less CPU per frame
// (bench/, scripts/bench.sh). Larger pipes, which only a privileged process
// may ask for, cost more again: their pages no longer stay in the cache.
// 1 MiB is also the default /proc/sys/fs/pipe-max-size. The bench builds
// other sizes by defining FFMPEG_IMPORT_PIPE_BYTES.
#ifndef FFMPEG_IMPORT_PIPE_BYTES
#define FFMPEG_IMPORT_PIPE_BYTES (1 << 20)
#endif
inline constexpr int kPipeBytes = FFMPEG_IMPORT_PIPE_BYTES;
inline constexpr int kDefaultPipeBytes = 64 * 1024;

bool create_pipe(Pipe* pipe) noexcept {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    if (!move_above_standard_fds(&fds[0]) || !move_above_standard_fds(&fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // A lower pipe-max-size, or a user over its pipe quota, refuses the
    // larger sizes: halve until one is granted, else keep the default.
    for (int bytes = kPipeBytes; bytes > kDefaultPipeBytes; bytes /= 2) {
        if (fcntl(fds[0], F_SETPIPE_SZ, bytes) >= 0) break;
    }
    // Our end only: the child's end stays blocking, as programs expect.
    const int flags = fcntl(fds[0], F_GETFL);
    if (flags < 0 || fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    pipe->read_end = fds[0];
    pipe->write_end = fds[1];
    return true;
}

namespace {

// The program to start: the decoder text itself when it has a folder in
// it, else the file found for it on PATH. False when that is nowhere.
bool choose_program(const CommandLine& command, char (&found)[kProgramPathCapacity], const char** program) {
    *program = command.argv[0];
    if (names_a_folder(command.argv[0])) return true;
    if (!find_program(command.argv[0], found)) return false;
    *program = found;
    return true;
}

}  // namespace

// Where Windows starts the decoder suspended, puts it in the plug-in's job
// and only then lets it run, so that the host's death ends it, POSIX has
// nothing to do: it has no job that dies with the host. A decoder that is
// writing when the host dies finds the broken pipe at once and exits; one
// that is not writing (opening a clip on a stalled share, seeking far into
// a long file) lives on until it next writes. PR_SET_PDEATHSIG is no
// answer: it fires when the thread that started the child ends, not the
// host process, so a host that begins imports on a pool's threads would
// see its decoders killed in the middle of their clips.

bool start_child(const CommandLine& command, WriteEnd output, ErrorOutput errors, Child* child,
                 StartFailure* failure) noexcept {
    char found[kProgramPathCapacity];
    const char* program = nullptr;
    if (!choose_program(command, found, &program)) {
        *failure = {"no such program in PATH's folders", 0};
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
        *failure = {"posix_spawn_file_actions_init", error};
        return false;
    }
    if (const int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        *failure = {"posix_spawnattr_init", error};
        return false;
    }

    // The decoder reads keys from a terminal on stdin and puts it in raw
    // mode; a decoder killed by End would leave the host's terminal broken.
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (error == 0 && errors == ErrorOutput::discarded)
        error = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const char* step = "posix_spawn_file_actions";

    // The host's ignored or caught signals and its blocked mask must not
    // reach the decoder.
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    if (error == 0) {
        step = "posix_spawnattr";
        error = posix_spawnattr_setsigdefault(&attributes, &all_signals);
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &no_signals);
        if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    pid_t pid = -1;
    if (error == 0) {
        step = "posix_spawn";
        error = posix_spawn(&pid, program, &actions, &attributes, const_cast<char* const*>(command.argv), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *failure = {step, error};
        if (error == ENOENT) describe_missing_program(program, failure);
        return false;
    }
    child->pid = pid;
    child->exit_watch = watch_exit(pid);
    child->exit = Exit::running;
    return true;
}

void close_pipe_end(ReadEnd end) noexcept { close(end); }

ReadResult read_pipe(ReadEnd end, Child* child, void* into, std::size_t size) noexcept {
    const RowSpan span{static_cast<unsigned char*>(into), size};
    return read_pipe_into(end, child, &span, 1);
}

ReadResult read_pipe_into(ReadEnd end, Child* child, const RowSpan* spans, int count) noexcept {
    iovec pieces[kMaxRowsPerRead];
    int used = 0;
    std::size_t total = 0;
    for (; used < count && used < kMaxRowsPerRead && total < kMaxReadBytes; ++used) {
        std::size_t size = std::min(spans[used].size, kMaxReadBytes - total);
        pieces[used] = {spans[used].data, size};
        total += size;
    }
    const int exit_watch = child != nullptr ? child->exit_watch : -1;
    // No pidfd: poll with a time-out, and ask about the child after each.
    const bool check_by_asking = child != nullptr && exit_watch < 0;
    bool child_exited = child != nullptr && child->exit != Exit::running;
    for (;;) {
        const ssize_t got = readv(end, pieces, used);
        if (got > 0) return {ReadOutcome::data, static_cast<std::size_t>(got)};
        if (got == 0) return {ReadOutcome::ended, 0};  // every writer is gone
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReadOutcome::failed, 0};
        // The child had exited before this read found the pipe empty: all
        // it wrote has been read, whoever else still holds a copy.
        if (child_exited) return {ReadOutcome::ended, 0};
        pollfd wake_on[2] = {{end, POLLIN, 0}, {exit_watch, POLLIN, 0}};
        const int woke = poll(wake_on, exit_watch >= 0 ? 2 : 1, check_by_asking ? kExitCheckMilliseconds : -1);
        if (woke < 0 && errno != EINTR) return {ReadOutcome::failed, 0};
        if (woke > 0 && exit_watch >= 0 && wake_on[1].revents != 0) child_exited = true;
        // Without a watch, every wake that brought no data asks, the time-out
        // and a signal alike: poll starts a fresh time-out after each signal,
        // so a host that takes signals more often (an interval timer, a
        // profiler) would otherwise never ask at all.
        const bool data_waiting = woke > 0 && wake_on[0].revents != 0;
        if (check_by_asking && !data_waiting && has_exited(child->pid)) child_exited = true;
    }
}

Exit wait_for_exit(Child* child, int milliseconds) noexcept {
    if (child->exit != Exit::running) return child->exit;
    // Polls with a growing pause: a decoder whose output closed usually
    // exits within a few milliseconds.
    int waited = 0;
    int pause = 1;
    for (;;) {
        int status;
        pid_t done = waitpid(child->pid, &status, WNOHANG);
        if (done == child->pid) {
            child->exit = exit_from_status(status);
            return child->exit;
        }
        // A host that ignores SIGCHLD has the kernel reap its children:
        // the child is gone, and so is its status.
        if (done < 0 && errno == ECHILD) {
            child->exit = Exit::unknown;
            return child->exit;
        }
        if (done < 0 && errno != EINTR) return Exit::running;
        if (waited >= milliseconds) return Exit::running;
        int step = std::min(pause, milliseconds - waited);
        sleep_milliseconds(step);
        waited += step;
        pause = std::min(pause * 2, 20);
    }
}

// Once reaped, the pid may already belong to another process: never
// signal or wait for it again.
void terminate_child(Child* child) noexcept {
    if (child->exit == Exit::running) kill(child->pid, SIGKILL);
}

void release_child(Child* child) noexcept {
    if (child->exit_watch >= 0) close(child->exit_watch);
    child->exit_watch = -1;
    if (child->exit != Exit::running) return;
    int status;
    pid_t done;
    do {
        done = waitpid(child->pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    child->exit = done == child->pid ? exit_from_status(status) : Exit::unknown;
}

}  // namespace ffmpeg_import::process
