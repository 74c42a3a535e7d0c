#!/usr/bin/env bash
# Puts Debian 13's FFmpeg 7.1 beside the machine's own (Debian 12's 5.1)
# into build/tools/ffmpeg-7.1/: its packages and their dependencies
# unpacked by mmdebstrap into a root of their own (no maintainer scripts
# run, nothing of the machine changes). The differential test asks it what
# the newest decoder attaches to a frame. Reused when present.
#
#   bash scripts/setup-ffmpeg-7.1.sh [FOLDER]
#
# Runs without chroot or root, through the root's own loader:
#   FOLDER/run ffprobe ARGS...     FOLDER/run ffmpeg ARGS...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folder="${1:-$root/build/tools/ffmpeg-7.1}"
[ -x "$folder/run" ] && "$folder/run" ffprobe -version >/dev/null 2>&1 && exit 0

command -v mmdebstrap >/dev/null || bash "$root/scripts/setup.sh"

echo "setup: unpacking Debian 13's ffmpeg into $folder"
rm -rf "$folder.part"
mkdir -p "$folder.part/root"
# The extract variant unpacks ffmpeg and its hard dependencies, nothing
# else; the root mode needs none of the user namespaces a container may
# lack.
mode=root
[ "$(id -u)" -eq 0 ] || mode=unshare
mmdebstrap --quiet --mode="$mode" --variant=extract --include=ffmpeg \
  trixie "$folder.part/root" http://deb.debian.org/debian

# The programs through the root's loader and libraries, so that they take
# nothing from the machine's /usr/lib.
cat >"$folder.part/run" <<'EOF'
#!/bin/sh
# Runs the ffmpeg or ffprobe of this root: run ffprobe ARGS...
here="$(cd "$(dirname "$0")" && pwd)/root"
program="$1"
shift
exec "$here/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" \
  --library-path "$here/usr/lib/x86_64-linux-gnu:$here/usr/lib/x86_64-linux-gnu/pulseaudio:$here/usr/lib/x86_64-linux-gnu/blas:$here/usr/lib/x86_64-linux-gnu/lapack" \
  "$here/usr/bin/$program" "$@"
EOF
chmod +x "$folder.part/run"
"$folder.part/run" ffprobe -version | head -1
rm -rf "$folder"
mv "$folder.part" "$folder"
