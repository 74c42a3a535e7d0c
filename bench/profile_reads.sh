#!/usr/bin/env bash
# Where an import's time goes, once per clip of the last run: the plug-in's
# read calls (strace -c, the importing process only) and the context
# switches and CPU of the whole import, decoder included (perf stat), next
# to the same command read with 1 MiB reads. Called by scripts/bench.sh
# --profile; writes OUT/profile-<clip>.txt and prints a summary.
#
# usage: bash bench/profile_reads.sh OUT   (OUT as scripts/bench.sh uses it)
set -euo pipefail
out="$1"
tools="$out/tools/bin"
pipe_bytes="$(cat /proc/sys/fs/pipe-max-size)"

/usr/bin/python3 -c '
import json, sys
for c in json.load(open(sys.argv[1]))["clips"]:
    print(c["name"], c["path"], c["width"], c["height"], c["frames"])' "$out/latest.json" |
while read -r name clip width height frames; do
  report="$out/profile-$name.txt"
  {
    echo "== $name: plug-in, read calls of the importing process (strace -c)"
    strace -c -e trace=read -o "$report.strace" "$tools/plugin_driver" "$out/bin/libffmpeg_import.so" \
      "$clip" "$width" "$height" >/dev/null
    cat "$report.strace" && rm -f "$report.strace"
    for reader in "plug-in:$tools/plugin_driver $out/bin/libffmpeg_import.so $clip $width $height" \
                  "pipe, 1 MiB reads:$tools/pipe_reader $clip $width $height $pipe_bytes 1048576"; do
      echo "== $name: ${reader%%:*}, whole import (perf stat, decoder included)"
      # shellcheck disable=SC2086  # the command line is split on purpose
      perf stat -e context-switches,cpu-migrations,task-clock -- ${reader#*:} 2>&1 >/dev/null |
        grep -E 'context-switches|cpu-migrations|task-clock|elapsed|user|sys'
    done
  } >"$report" 2>&1
  reads="$(awk '$NF == "read" {print $4}' "$report" | head -1)"
  echo "bench: $name: the plug-in made ${reads:-?} read calls for $frames frames ($((${reads:-0} / frames)) per frame, $height rows); details in $report"
done
