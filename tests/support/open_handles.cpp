#include "tests/support/open_handles.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#else
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace test_support {

#ifdef _WIN32

long open_handle_count() {
    // Counts the kinds of handle the library opens: pipe ends and other
    // file-like handles, processes and threads. Windows and Wine create
    // event and semaphore handles lazily, the first time a lock is
    // contended, which would make a total count drift by one at random.
    // (Wine's GetProcessHandleCount answers 0 anyway, so the handle table is
    // probed: handle values are multiples of 4 from a small table.)
    long counted = 0;
    DWORD flags = 0;
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (!GetHandleInformation(handle, &flags)) continue;
        if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetProcessId(handle) != 0 || GetThreadId(handle) != 0)
            ++counted;
    }
    return counted;
}

std::vector<long> child_process_ids(long parent) {
    std::vector<long> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == static_cast<DWORD>(parent))
            ids.push_back(static_cast<long>(entry.th32ProcessID));
    CloseHandle(snapshot);
    return ids;
}

std::vector<long> child_process_ids() { return child_process_ids(static_cast<long>(GetCurrentProcessId())); }

#else

long open_handle_count() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    long count = 0;
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++count;
    closedir(fds);
    return count - 1;  // the directory stream's own descriptor
}

std::vector<long> child_process_ids(long parent) {
    std::vector<long> ids;
    DIR* procs = opendir("/proc");
    if (procs == nullptr) return ids;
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
        if (after != nullptr && std::sscanf(after + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            ids.push_back(std::atol(entry->d_name));
    }
    closedir(procs);
    return ids;
}

std::vector<long> child_process_ids() { return child_process_ids(static_cast<long>(getpid())); }

#endif

}  // namespace test_support
