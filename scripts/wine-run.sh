#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's own prefix, quietly.
# Used as CMake's cross-compiling emulator, so CTest runs the Windows suite
# through it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$here/../build/wineprefix}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec /usr/lib/wine/wine64 "$@"
