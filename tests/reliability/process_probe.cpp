/*
 * Implements the process probes per platform. On Windows a ChildWatch opens a handle to the child
 * when it is built, so the child's state and exit code stay readable after End lets it go; on
 * Linux it keeps only the id and asks the kernel with kill. Memory is the page-file counter on
 * Windows and resident pages from /proc/self/statm on Linux.
 */
#include "tests/reliability/process_probe.h"

#include <cstdint>

#include "tests/support/open_handles.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace reliability {

#ifdef _WIN32

ChildWatch::ChildWatch(long id) : id_(id) {
    // If OpenProcess fails, handle_ is null, so gone reports false and exit_code -1.
    handle_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
}

ChildWatch::~ChildWatch() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

bool ChildWatch::gone() const {
    return handle_ != nullptr && WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

long ChildWatch::exit_code() const {
    DWORD code = 0;
    // STILL_ACTIVE is what GetExitCodeProcess reports for a running process, so it maps to -1,
    // like an unreadable one.
    if (handle_ == nullptr || !GetExitCodeProcess(handle_, &code) || code == STILL_ACTIVE) return -1;
    return static_cast<long>(code);
}

std::size_t process_memory_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters))
        return 0;
    return counters.PagefileUsage;
}

bool no_unreaped_children() { return true; }

#else

ChildWatch::ChildWatch(long id) : id_(id) {}
ChildWatch::~ChildWatch() = default;

// A zombie still answers kill(pid, 0); only a reaped child is gone. Our
// children cannot be reused by another process before we reap them.
bool ChildWatch::gone() const { return kill(static_cast<pid_t>(id_), 0) != 0 && errno == ESRCH; }

long ChildWatch::exit_code() const { return -1; }

std::size_t process_memory_bytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &pages, &resident);
    std::fclose(statm);
    // The second field counts resident pages: 2000 pages at a 4096-byte page size gives 8192000
    // bytes; a failed parse gives 0.
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool no_unreaped_children() {
    int status;
    // WNOHANG keeps this from blocking; a running or zombie child makes waitpid return 0 or a pid,
    // so only having no children at all gives -1 with ECHILD.
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

#endif

}  // namespace reliability
