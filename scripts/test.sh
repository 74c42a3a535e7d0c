#!/usr/bin/env bash
# Builds both targets and runs both suites: natively (sanitizers on, real
# FFmpeg) and the Windows build under Wine against the fake decoder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"

export WINEDEBUG=-all
export WINEPREFIX="$root/build/wineprefix"
wineserver=/usr/lib/wine/wineserver64
# Keep one Wine server warm for the whole Windows run; stop it at the end.
"$wineserver" -p >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

status=0
echo "== native suite"
ctest --test-dir "$root/build/native" --output-on-failure || status=1
echo "== Windows suite (Wine)"
ctest --test-dir "$root/build/windows" --output-on-failure || status=1
exit $status
