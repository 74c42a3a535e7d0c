#!/usr/bin/env bash
# The release: installs what is missing, builds Release for both targets and
# writes, named after the project's version,
#   dist/ffmpeg_import-VERSION-win64.zip           ffmpeg_import.dll, import_clip.exe
#   dist/ffmpeg_import-VERSION-linux-x86_64.tar.gz libffmpeg_import.so, import_clip
# each in a folder of the archive's name, with include/plugin_abi.h,
# README.md, host-guide.md, LICENSE and SHA256SUMS (over all the others).
# The Windows build shares build/windows with scripts/build.sh; the native
# Release build is build/release.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" zip

jobs="$(nproc)"
stage="$root/build/package"
dist="$root/dist"
rm -rf "$stage"
mkdir -p "$stage" "$dist"

# build folder, archive suffix, then cmake's configure arguments.
package() {
  local build="$1" suffix="$2"; shift 2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$build" -j "$jobs" --target ffmpeg_import import_clip >/dev/null
  name="ffmpeg_import-$(cat "$build/package_version.txt")-$suffix"
  # --strip: no symbols or debug sections in what users install.
  cmake --install "$build" --component release --strip --prefix "$stage/$name" >/dev/null
  (cd "$stage/$name" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  echo "package: $name"
}

package "$root/build/windows" win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
(cd "$stage" && rm -f "$dist/$name.zip" && zip -q -X -r "$dist/$name.zip" "$name")
echo "package: $dist/$name.zip"

package "$root/build/release" linux-x86_64 -DFFMPEG_IMPORT_TESTS=OFF
tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"
echo "package: $dist/$name.tar.gz"
