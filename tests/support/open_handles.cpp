#include "tests/support/open_handles.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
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

namespace {

// The kinds of handle the library opens: pipe ends and other file-like
// handles, processes and threads. Windows and Wine create event and
// semaphore handles lazily, the first time a lock is contended, which
// would make a total count drift by one at random.
bool is_counted_kind(HANDLE handle) {
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetProcessId(handle) != 0 || GetThreadId(handle) != 0;
}

// Every handle value of this process from the system's handle list (Wine's
// GetProcessHandleCount answers 0). One call, where probing the table
// takes 16,384 calls, over half a second under Wine. -1 when the list
// cannot be had. The buffer comes from the process heap, not operator
// new, so that tests which count allocations do not see it.
struct HandleEntry {  // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle_value;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG handle_attributes;
    ULONG reserved;
};
struct HandleList {  // SYSTEM_HANDLE_INFORMATION_EX
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry handles[1];
};
static_assert(sizeof(HandleEntry) == 40 && offsetof(HandleList, handles) == 16);

long counted_from_the_handle_list() {
    using Query = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kSystemExtendedHandleInformation = 64;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto query = ntdll == nullptr ? nullptr
                                  : reinterpret_cast<Query>(reinterpret_cast<void*>(
                                        GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) return -1;
    HANDLE heap = GetProcessHeap();
    for (SIZE_T size = 1 << 20; size <= (SIZE_T{1} << 30); size *= 2) {
        void* buffer = HeapAlloc(heap, 0, size);
        if (buffer == nullptr) return -1;
        ULONG needed = 0;
        const LONG status = query(kSystemExtendedHandleInformation, buffer, static_cast<ULONG>(size), &needed);
        if (status == kInfoLengthMismatch) {
            HeapFree(heap, 0, buffer);
            continue;
        }
        long counted = -1;
        if (status >= 0) {
            counted = 0;
            const auto* list = static_cast<const HandleList*>(buffer);
            const ULONG_PTR self = GetCurrentProcessId();
            for (ULONG_PTR i = 0; i < list->count; ++i)
                if (list->handles[i].process_id == self &&
                    is_counted_kind(reinterpret_cast<HANDLE>(list->handles[i].handle_value)))
                    ++counted;
        }
        HeapFree(heap, 0, buffer);
        return counted;
    }
    return -1;
}

// Handle values are multiples of 4 from a small table.
long counted_by_probing_the_table() {
    long counted = 0;
    DWORD flags = 0;
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (GetHandleInformation(handle, &flags) && is_counted_kind(handle)) ++counted;
    }
    return counted;
}

}  // namespace

long open_handle_count() {
    const long listed = counted_from_the_handle_list();
    return listed >= 0 ? listed : counted_by_probing_the_table();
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
