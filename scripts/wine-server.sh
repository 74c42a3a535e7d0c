#!/usr/bin/env bash
# wine-server.sh start|stop - brings the project's Wine prefix up before the
# Windows suite and down after it.
#
# "start" keeps one server warm for the whole run and starts Wine's own
# background services here, with their output on /dev/null: started by a
# test instead, they would inherit the test runner's output pipe and keep
# it open, so the runner would wait for them forever. It also names no
# crash debugger: Wine starts `winedbg --auto` on every unhandled exception,
# whatever the crashed program's error mode, and the crash tests (a decoder
# that dies of an access violation, a host that does) want the process to
# end at once with its exception code, as Windows ends it in a job that
# makes its members die on an unhandled exception.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$here/../build/wineprefix}"
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"  # the server needs the folder; wineboot fills it
    /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 || true  # already running is fine
    "$here/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
    "$here/wine-run.sh" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d '' /f </dev/null >/dev/null 2>&1 ;;
  stop)
    # -k only asks the server to go; -w waits until it has. A run started
    # right after would otherwise find a dying server, and its first Wine
    # program would start a new one holding the test runner's output open.
    /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2 ;;
esac
