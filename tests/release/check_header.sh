#!/usr/bin/env bash
# Compiles the plug-in's header as a host author's compiler would: as C
# (C99, C11, C17) and as C++ (C++98, C++11, C++20), with gcc, clang and
# MinGW-w64, each with -pedantic-errors -Wall -Wextra -Werror. In the
# oldest and the newest mode of each a deliberately false layout check must
# stop the compile, so the checks are known to be live there.
#
#   bash tests/release/check_header.sh INCLUDE_FOLDER
#
# glibc's <sys/cdefs.h> (reached through <stdint.h>) defines a stand-in
# for C11's _Static_assert in older modes, so natively a header that leans
# on C11 still passes as C99; MinGW-w64's headers have none, and refuse it.
set -euo pipefail
include="$(cd "$1" && pwd)"
[ -f "$include/plugin_abi.h" ] || { echo "FAIL: no plugin_abi.h in $include"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every record and export in use, so nothing is only declared.
cat >"$work/uses.c" <<'SOURCE'
#include "plugin_abi.h"
size_t header_sizes(void);
size_t header_sizes(void) {
    FovraPluginGetInfoFn get_info = FovraPluginGetInfo;
    FovraPluginGetTableFn get_table = FovraPluginGetTable;
    FovraPluginInitFn init = FovraPluginInit;
    FovraPluginLastErrorFn last_error = FovraPluginLastError;
    FovraPluginShutdownFn shutdown = FovraPluginShutdown;
    (void)get_info; (void)get_table; (void)init; (void)last_error; (void)shutdown;
    return sizeof(PluginInfo) + sizeof(HostApi) + sizeof(ParamValue) + sizeof(FrameBuffer) +
           sizeof(ParamDesc) + sizeof(ImporterTable) + (size_t)STATUS_SIZE_MISMATCH;
}
SOURCE
printf '#include "plugin_abi.h"\nFOVRA_ABI_ASSERT_SIZE(PluginInfo, 41);\n' >"$work/false_check.c"
cp "$work/uses.c" "$work/uses.cpp"
cp "$work/false_check.c" "$work/false_check.cpp"

flags=(-pedantic-errors -Wall -Wextra -Werror -I "$include" -c -o /dev/null)
# compiler, source suffix, then the modes from the oldest to the newest
check() {
  local compiler="$1" suffix="$2"; shift 2
  local modes=("$@") mode log="$work/log"
  for mode in "${modes[@]}"; do
    "$compiler" -std="$mode" "${flags[@]}" "$work/uses.$suffix" >"$log" 2>&1 ||
      fail "$compiler -std=$mode does not take the header: $(head -3 "$log")"
  done
  for mode in "${modes[0]}" "${modes[-1]}"; do
    "$compiler" -std="$mode" "${flags[@]}" "$work/false_check.$suffix" >/dev/null 2>&1 &&
      fail "$compiler -std=$mode let a false layout check through"
  done
  echo "header: $compiler ${modes[*]}"
}

check gcc c c99 c11 c17
check clang-14 c c99 c11 c17
check x86_64-w64-mingw32-gcc c c99 c11 c17
check g++ cpp c++98 c++11 c++20
check clang++-14 cpp c++98 c++11 c++20
check x86_64-w64-mingw32-g++ cpp c++98 c++11 c++20

if [ "$failures" -gt 0 ]; then
  echo "header: $failures failed"
  exit 1
fi
echo "header: compiles as C99 to C17 and C++98 to C++20 on every compiler, layout checks live"
