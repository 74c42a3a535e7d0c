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

long open_handles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return static_cast<long>(count);
    // Handle values are multiples of 4 from a small table.
    long valid = 0;
    DWORD flags = 0;
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++valid;
    return valid;
}

std::vector<long> child_ids() {
    std::vector<long> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == self) ids.push_back(static_cast<long>(entry.th32ProcessID));
    CloseHandle(snapshot);
    return ids;
}

ChildWatch::ChildWatch(long id) : id_(id) {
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

long open_handles() { return test_support::open_handle_count(); }

std::vector<long> child_ids() {
    std::vector<long> ids;
    DIR* procs = opendir("/proc");
    if (procs == nullptr) return ids;
    const pid_t self = getpid();
    while (dirent* entry = readdir(procs)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE* stat = std::fopen(path, "r");
        if (stat == nullptr) continue;
        char line[512] = {};
        std::fgets(line, sizeof line, stat);
        std::fclose(stat);
        // "pid (comm) state ppid ...": comm may hold spaces, so start after ')'.
        const char* after = std::strrchr(line, ')');
        int ppid = 0;
        char state = 0;
        if (after != nullptr && std::sscanf(after + 1, " %c %d", &state, &ppid) == 2 && ppid == self)
            ids.push_back(std::atol(entry->d_name));
    }
    closedir(procs);
    return ids;
}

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
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool no_unreaped_children() {
    int status;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

#endif

}  // namespace reliability
