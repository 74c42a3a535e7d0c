#!/usr/bin/env bash
# The throughput benchmark: the plug-in against its own decoder command
# alone and against PyAV. Installs what it needs, builds a native Release
# library (plus variants with other pipe sizes) and the bench tools in
# build/bench, generates the clips once, measures, and writes
# build/bench/latest.json, a timestamped copy, and a PNG plot. Then the
# Windows table: the DLL under Wine with the real ffmpeg.exe against a
# plain Win32 pipe reader (build/bench/windows-latest.json).
#
#   bash scripts/bench.sh [--rounds N] [--profile] [--only native|windows|anamorphic|hdr|begin]
#
# --profile also counts the plug-in's read calls (strace -c) and its
# context switches (perf stat) once per clip, into build/bench/profile-*.txt.
# --only anamorphic measures only a PAL 16:9 clip (pixels not square) into
# two boxes, the plug-in's command against the plain fit
# (build/bench/anamorphic-latest.json). --only hdr measures only a 2160p
# HLG HEVC 10-bit clip into 1280x720 and 640x360, the plug-in's converting
# command against the same command unconverted (build/bench/hdr-latest.json).
# --only begin times Begin (100 warm, 30 cold starts) on a 1 GB PQ MP4 with
# its moov at the end and a 1 GB mkvmerge MKV, each with its brightness in
# its first frame only (build/bench/begin-latest.json).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/bench"
rounds=5
profile=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --profile) profile=1; shift ;;
    --only) only="$2"; shift 2 ;;
    *) echo "usage: bash scripts/bench.sh [--rounds N] [--profile] [--only native|windows|anamorphic|hdr|begin]" >&2; exit 2 ;;
  esac
done

# Also the bench-only extras: PyAV, the plot, and the profiling tools.
bash "$root/scripts/setup.sh" python3-av python3-matplotlib strace linux-perf

jobs="$(nproc)"
build_library() {  # folder [extra cmake arguments]
  local folder="$1"; shift
  cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFFMPEG_IMPORT_TESTS=OFF "$@" >/dev/null
  cmake --build "$folder" -j "$jobs" --target ffmpeg_import >/dev/null
}

if [ "$only" = begin ]; then
  echo "bench: building"
  build_library "$out"
  cmake -S "$root/bench" -B "$out/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/tools" -j "$jobs" >/dev/null
  exec /usr/bin/python3 "$root/bench/begin_bench.py" --tools "$out/tools/bin" \
    --library "plug-in=$out/bin/libffmpeg_import.so" --clips "$out/clips" --out "$out"
fi

if [ "$only" = anamorphic ] || [ "$only" = hdr ]; then
  echo "bench: building"
  build_library "$out"
  cmake -S "$root/bench" -B "$out/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/tools" -j "$jobs" >/dev/null
  exec /usr/bin/python3 "$root/bench/run_bench.py" "--$only" --tools "$out/tools/bin" \
    --library "$out/bin/libffmpeg_import.so" --reader-pipe-bytes 1048576 --clips "$out/clips" --out "$out" \
    --rounds "$rounds"
fi

if [ "$only" != windows ]; then
  echo "bench: building"
  build_library "$out"
  cmake -S "$root/bench" -B "$out/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/tools" -j "$jobs" >/dev/null

  # The same library with other pipe sizes, for what each size buys.
  pipe_max="$(cat /proc/sys/fs/pipe-max-size)"
  sizes=(65536 262144 1048576)
  [[ " ${sizes[*]} " == *" $pipe_max "* ]] || sizes+=("$pipe_max")
  variants=()
  for bytes in "${sizes[@]}"; do
    build_library "$out/pipe-$bytes" "-DCMAKE_CXX_FLAGS=-DFFMPEG_IMPORT_PIPE_BYTES=$bytes"
    if [ $((bytes % 1048576)) = 0 ]; then label="pipe $((bytes / 1048576)) MiB"; else label="pipe $((bytes / 1024)) KiB"; fi
    [ "$bytes" = "$pipe_max" ] && label="$label (max)"
    variants+=(--variant "$label=$out/pipe-$bytes/bin/libffmpeg_import.so")
  done

  /usr/bin/python3 "$root/bench/run_bench.py" --tools "$out/tools/bin" --library "$out/bin/libffmpeg_import.so" \
    "${variants[@]}" --reader-pipe-bytes "$pipe_max" --clips "$out/clips" --out "$out" --rounds "$rounds"
  /usr/bin/python3 "$root/bench/plot_results.py" "$out/latest.json"
  cp "$out/latest.png" "$out/$(/usr/bin/python3 -c 'import json,sys; print("results-" + json.load(open(sys.argv[1]))["timestamp"] + ".png")' "$out/latest.json")"

  if [ "$profile" = 1 ]; then
    bash "$root/bench/profile_reads.sh" "$out"
  fi
fi

if [ "$only" != native ]; then
  bash "$root/scripts/fetch-ffmpeg-win64.sh"
  ffmpeg_exe="$root/build/tools/ffmpeg-win64/ffmpeg.exe"
  toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake"
  echo "bench: building the Windows DLL and tools"
  build_library "$out/windows" "$toolchain"
  # CreatePipe with the system's default buffer, for what 1 MiB buys.
  build_library "$out/windows-pipe-default" "$toolchain" "-DCMAKE_CXX_FLAGS=-DFFMPEG_IMPORT_PIPE_BYTES=0"
  cmake -S "$root/bench/windows" -B "$out/windows-tools" -G Ninja -DCMAKE_BUILD_TYPE=Release "$toolchain" >/dev/null
  cmake --build "$out/windows-tools" -j "$jobs" >/dev/null
  bash "$root/scripts/wine-server.sh" start
  trap 'bash "$root/scripts/wine-server.sh" stop' EXIT
  /usr/bin/python3 "$root/bench/run_bench_windows.py" --wine-run "$root/scripts/wine-run.sh" \
    --tools "$out/windows-tools/bin" --dll "$out/windows/bin/ffmpeg_import.dll" --ffmpeg "$ffmpeg_exe" \
    --variant "default pipe=$out/windows-pipe-default/bin/ffmpeg_import.dll" \
    --clips "$out/clips" --out "$out" --rounds "$rounds"
fi
