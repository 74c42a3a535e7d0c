#include "read_file_counter.h"

#include <atomic>

#include "tests/support/import_patch_win32.h"

namespace win_bench {
namespace {

using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
ReadFileFn real_read_file = nullptr;
std::atomic<long long> calls{0};

BOOL WINAPI counting_read_file(HANDLE file, LPVOID into, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    calls.fetch_add(1, std::memory_order_relaxed);
    return real_read_file(file, into, size, got, overlapped);
}

}  // namespace

bool count_read_file_calls(HMODULE module) {
    void* original = test_support::replace_import(module, "kernel32.dll", "ReadFile",
                                                  reinterpret_cast<void*>(&counting_read_file));
    real_read_file = reinterpret_cast<ReadFileFn>(original);
    return original != nullptr;
}

long long read_file_calls() { return calls.load(std::memory_order_relaxed); }

}  // namespace win_bench
