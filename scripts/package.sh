#!/usr/bin/env bash
# The release: installs what is missing, builds Release for both targets and
# writes, named after the project's version,
#   dist/ffmpeg_import-VERSION-win64.zip           ffmpeg_import.dll, import_clip.exe
#   dist/ffmpeg_import-VERSION-linux-x86_64.tar.gz libffmpeg_import.so, import_clip
# each in a folder of the archive's name, with include/plugin_abi.h,
# examples/minimal_host.c, README.md, host-guide.md, CHANGELOG.md, LICENSE
# and SHA256SUMS (over all the others).
#
#   bash scripts/package.sh [--sign-cert CERT.pem --sign-key KEY.pem] [--out FOLDER]
#
# Reproducible: from the same commit, on the same kind of machine, the
# archives are the same byte for byte wherever and whenever they are made.
# The binaries carry no path and no time of their own (the link leaves the
# PE time stamp at 0, strip writes SOURCE_DATE_EPOCH into it); inside the
# archives every entry has the time SOURCE_DATE_EPOCH
# (scripts/source-date-epoch.sh: the commit's time), normalised modes,
# owner 0, sorted order, and no gzip name or time.
#
# --sign-cert and --sign-key sign ffmpeg_import.dll and import_clip.exe with
# Authenticode (osslsigncode, SHA-256) before they are summed and zipped.
# The key is read where it lies and never copied; it must lie outside this
# tree, where no commit and no archive can pick it up. Unsigned unless
# both are given. --out writes the archives to FOLDER instead of dist/.
#
# The Windows build shares build/windows with scripts/build.sh; the native
# Release build is build/release.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() { echo "usage: bash scripts/package.sh [--sign-cert CERT.pem --sign-key KEY.pem] [--out FOLDER]" >&2; exit 2; }
cert="" key="" dist="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --sign-cert) [ $# -ge 2 ] || usage; cert="$2"; shift 2 ;;
    --sign-key) [ $# -ge 2 ] || usage; key="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; dist="$2"; shift 2 ;;
    *) usage ;;
  esac
done
refuse() { echo "package: $*" >&2; exit 2; }
if [ -n "$cert$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || refuse "--sign-cert and --sign-key go together"
  [ -f "$cert" ] && [ -r "$cert" ] || refuse "cannot read the certificate $cert"
  [ -f "$key" ] && [ -r "$key" ] || refuse "cannot read the key $key"
  key_path="$(realpath -- "$key")"
  case "$key_path/" in
    "$(realpath -- "$root")"/*) refuse "the key $key is inside the source tree; keep it outside, where no commit, build folder or archive can take it" ;;
  esac
  bash "$root/scripts/setup.sh" zip osslsigncode
else
  bash "$root/scripts/setup.sh" zip
fi

SOURCE_DATE_EPOCH="$(bash "$root/scripts/source-date-epoch.sh")"
export SOURCE_DATE_EPOCH
# A zip holds local times: pin the zone, so the packager's does not show.
export TZ=UTC LC_ALL=C
umask 022

jobs="$(nproc)"
stage="$root/build/package"
rm -rf "$stage"
mkdir -p "$stage" "$dist"
dist="$(cd "$dist" && pwd)"
# Signed binaries are written outside the tree first.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

sign() {
  local binary="$1"
  osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Video (ffmpeg) import plug-in" \
    -in "$binary" -out "$scratch/signed" </dev/null >/dev/null
  mv "$scratch/signed" "$binary"
}

# build folder, archive suffix, the binaries to sign, then cmake's
# configure arguments.
package() {
  local build="$1" suffix="$2" signable="$3"; shift 3
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$build" -j "$jobs" --target ffmpeg_import import_clip >/dev/null
  name="ffmpeg_import-$(cat "$build/package_version.txt")-$suffix"
  folder="$stage/$name"
  # --strip: no symbols or debug sections in what users install.
  cmake --install "$build" --component release --strip --prefix "$folder" >/dev/null
  if [ -n "$cert" ]; then
    for binary in $signable; do sign "$folder/$binary"; done
  fi
  (cd "$folder" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  chmod -R u=rwX,go=rX "$folder"
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  echo "package: $name"
}

package "$root/build/windows" win64 "ffmpeg_import.dll import_clip.exe" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
rm -f "$dist/$name.zip.part"
(cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$dist/$name.zip.part")
mv "$dist/$name.zip.part" "$dist/$name.zip"
echo "package: $dist/$name.zip"

package "$root/build/release" linux-x86_64 "" -DFFMPEG_IMPORT_TESTS=OFF
tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
  -cf - "$name" | gzip -n >"$dist/$name.tar.gz.part"
mv "$dist/$name.tar.gz.part" "$dist/$name.tar.gz"
echo "package: $dist/$name.tar.gz"
