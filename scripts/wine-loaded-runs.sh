#!/usr/bin/env bash
# The Windows suite run again and again while every core is kept busy by a
# loop of its own: the check that a loaded machine does not fail a run for
# Wine's sake (a process start Wine fails now and then). Installs and
# builds what it needs. Each run's output goes to build/wine-loaded/runN.log,
# one line per run to build/wine-loaded/summary.txt; the exit status is 1
# when any run failed.
#
#   bash scripts/wine-loaded-runs.sh [RUNS]   (10 by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"
case "$runs" in '' | *[!0-9]*) echo "usage: $0 [RUNS]" >&2; exit 2 ;; esac
bash "$root/scripts/build.sh"
out="$root/build/wine-loaded"
mkdir -p "$out"
: >"$out/summary.txt"

busy=()
for _ in $(seq 1 "$(nproc)"); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true; bash "$root/scripts/wine-server.sh" stop' EXIT

failed=0
for run in $(seq 1 "$runs"); do
  start=$SECONDS
  status=0
  ctest --timeout 600 -j "$(nproc)" --test-dir "$root/build/windows" -V \
    >"$out/run$run.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || failed=1
  # The tests' own starts that failed and were tried again print this mark.
  retried="$(grep -c '^\[ start    \]' "$out/run$run.log" || true)"
  line="run $run: $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s"
  line+=", $retried failed start(s) of the tests' own, load $(cut -d' ' -f1 /proc/loadavg)"
  echo "$line" | tee -a "$out/summary.txt"
done
exit "$failed"
