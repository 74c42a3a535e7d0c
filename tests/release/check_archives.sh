#!/usr/bin/env bash
# Checks the two release archives that scripts/package.sh wrote: exactly
# the files a user expects, checksums that verify, the libraries' exports
# (and the DLL's imports), stripped binaries, and that each archive's
# import_clip loads the library beside it (the Windows one under Wine).
#
#   bash tests/release/check_archives.sh BUILD_FOLDER
#
# BUILD_FOLDER (a configured build, for package_version.txt) names the
# version; the archives are read from dist/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(cat "$1/package_version.txt")"
work="$root/build/check-archives"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

documents=(LICENSE README.md SHA256SUMS host-guide.md include/plugin_abi.h)

# archive, unpack command, the binaries it must hold
check_archive() {
  local archive="$1" unpack="$2"; shift 2
  local folder="$work/$(basename "$archive" | sed -E 's/\.(zip|tar\.gz)$//')"
  echo "-- $(basename "$archive")"
  [ -f "$archive" ] || { fail "$archive is missing"; return; }
  (cd "$work" && $unpack "$archive" >/dev/null)
  [ -d "$folder" ] || { fail "no folder $(basename "$folder") in $archive"; return; }

  local expected found
  expected="$(printf '%s\n' "$@" "${documents[@]}" | LC_ALL=C sort)"
  found="$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
  [ "$found" = "$expected" ] || fail "$(basename "$archive") holds [$(echo $found)], expected [$(echo $expected)]"
  (cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not verify"
  # Every other file is summed, and nothing that is not there.
  [ "$(cut -c67- "$folder/SHA256SUMS" | LC_ALL=C sort)" = "$(grep -vx SHA256SUMS <<<"$found")" ] ||
    fail "SHA256SUMS does not list exactly the other files"
  for document in README.md host-guide.md LICENSE; do
    [ -s "$folder/$document" ] || fail "$document is empty"
  done
  cmp -s "$folder/include/plugin_abi.h" "$root/abi/plugin_abi.h" || fail "include/plugin_abi.h is not the boundary's header"
  checked="$folder"
}

check_archive "$root/dist/ffmpeg_import-$version-win64.zip" "unzip -q" ffmpeg_import.dll import_clip.exe
dll="$checked/ffmpeg_import.dll"
if [ -f "$dll" ]; then
  cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DLIBRARY="$dll" -P "$root/tests/check_exports.cmake" || fail "DLL exports or imports"
  for binary in "$dll" "$checked/import_clip.exe"; do
    flags="$(x86_64-w64-mingw32-objdump -f "$binary" | grep -A1 '^architecture' | tail -1)"
    grep -qE 'HAS_SYMS|HAS_DEBUG' <<<"$flags" && fail "$(basename "$binary") is not stripped ($flags)"
  done
  x86_64-w64-mingw32-objdump -h "$dll" | grep -q ' \.rsrc ' || fail "the DLL lost its version resource"
  listing="$(bash "$root/scripts/wine-run.sh" "$checked/import_clip.exe" --list 2>&1)" || fail "import_clip.exe --list: $listing"
  grep -q "version $(cut -d. -f1,2 <<<"$version")" <<<"$listing" || fail "import_clip.exe --list shows no version: $listing"
fi

check_archive "$root/dist/ffmpeg_import-$version-linux-x86_64.tar.gz" "tar -xzf" libffmpeg_import.so import_clip
so="$checked/libffmpeg_import.so"
if [ -f "$so" ]; then
  cmake -DNM=nm -DLIBRARY="$so" -P "$root/tests/check_exports.cmake" || fail "library exports"
  for binary in "$so" "$checked/import_clip"; do
    [ "$(nm "$binary" 2>&1)" = "nm: $binary: no symbols" ] || fail "$(basename "$binary") is not stripped"
  done
  listing="$("$checked/import_clip" --list 2>&1)" || fail "import_clip --list: $listing"
  grep -q "version $(cut -d. -f1,2 <<<"$version")" <<<"$listing" || fail "import_clip --list shows no version: $listing"
fi

if [ "$failures" -gt 0 ]; then
  echo "release archives: $failures failed"
  exit 1
fi
echo "release archives: all checks passed"
