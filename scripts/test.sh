#!/usr/bin/env bash
# Builds both targets and runs both suites: natively (sanitizers on, real
# FFmpeg) and the Windows build under Wine against the fake decoder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"

# The Windows suite starts and stops its own warm Wine server; make sure
# it is gone even if the run is cut short.
trap 'bash "$root/scripts/wine-server.sh" stop' EXIT

status=0
echo "== native suite"
ctest --test-dir "$root/build/native" --output-on-failure || status=1
echo "== Windows suite (Wine)"
ctest --test-dir "$root/build/windows" --output-on-failure || status=1
exit $status
