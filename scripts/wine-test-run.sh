#!/usr/bin/env bash
# Runs one of the Windows suite's test programs under Wine (CMake's
# cross-compiling emulator, so CTest runs the suite through it), and makes
# sure its end is seen.
#
# Wine 8 now and then leaves one thread of an ended program waiting on a
# pipe for good, and a child of it stuck in its start holding the
# program's output (seen after a suite's last test): the main thread has
# exited, the process never does, and CTest waits for it and for the end
# of the output until its ten-minute timeout. So the output goes to a file,
# shown when the program is over, and once the main thread has been gone
# for 10 s while other threads remain, the process is killed and the
# program's own summary decides: a GoogleTest run passes when it printed
# "[  PASSED  ]" and no "[  FAILED  ]" line.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
output="$(mktemp)"
trap 'rm -f "$output"' EXIT

"$here/wine-run.sh" "$@" >"$output" 2>&1 &
pid=$!

# The state of the main thread (R, S, D, Z, ...), and how many threads the
# process has, from /proc without starting a process per look.
main_state() {
  local stat
  read -r stat 2>/dev/null <"/proc/$pid/task/$pid/stat" || return 1
  stat="${stat##*) }"
  echo "${stat%% *}"
}
thread_count() {
  local threads=(/proc/"$pid"/task/*)
  echo "${#threads[@]}"
}

main_gone_since=""
while state="$(main_state)"; do
  if [ "$state" = Z ] && [ "$(thread_count)" -gt 1 ]; then
    main_gone_since="${main_gone_since:-$SECONDS}"
    if [ $((SECONDS - main_gone_since)) -ge 10 ]; then
      echo "wine-test-run: the program's main thread ended 10 s ago, but a thread of it stayed behind; ending it"
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      cat "$output"
      if grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then exit 0; fi
      exit 1
    fi
  elif [ "$state" = Z ]; then
    break  # ended whole: its own exit status follows
  else
    main_gone_since=""
  fi
  sleep 0.2
done
wait "$pid"
status=$?
cat "$output"
exit "$status"
