#!/usr/bin/env bash
# Builds everything: the native library, tools and tests (with ASan and
# UBSan) in build/native, and the Windows DLL, tools and tests in
# build/windows. Installs what is missing first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/fetch-ffmpeg-win64.sh"  # the Windows suite's real FFmpeg

jobs="$(nproc)"
cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFFMPEG_IMPORT_SANITIZE=ON >/dev/null
cmake --build "$root/build/native" -j "$jobs"
cmake -S "$root" -B "$root/build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$root/build/windows" -j "$jobs"
