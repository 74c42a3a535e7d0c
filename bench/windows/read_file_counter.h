// Counts a loaded module's ReadFile calls by pointing its import of
// kernel32's ReadFile at a counting stand-in.
#pragma once

#include <windows.h>

namespace win_bench {

// False when the module does not import ReadFile from kernel32.
bool count_read_file_calls(HMODULE module);

long long read_file_calls();

}  // namespace win_bench
