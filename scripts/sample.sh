#!/usr/bin/env bash
# The main job: installs what is missing, builds the native plug-in and
# import_clip (Release, in build/sample), makes a five-second 4:3 sample
# clip from FFmpeg's test sources and imports it through the plug-in at
# 640x360, so the sheet shows the transparent side bars of the padding.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/sample"
bash "$root/scripts/setup.sh"

echo "sample: building the plug-in and import_clip in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFFMPEG_IMPORT_TESTS=OFF -DFFMPEG_IMPORT_SANITIZE=OFF >/dev/null
cmake --build "$build" --target import_clip -j "$(nproc)" >/dev/null

clip="$build/sample.mp4"
sheet="$build/sample.sheet.png"
echo "sample: making $clip (640x480, 25 fps, 5 s, moving test pattern)"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=5 \
  -c:v libx264 -pix_fmt yuv420p "$clip"

echo "sample: importing it through the plug-in at 640x360"
"$build/bin/import_clip" --size 640x360 --sheet "$sheet" "$clip" 2>&1
echo "sample: contact sheet: $sheet"
