#!/usr/bin/env bash
# Checks the two release archives that scripts/package.sh wrote: exactly
# the files a user expects, checksums that verify, the libraries' exports
# (and the DLL's imports), stripped binaries, a README that names only
# what its archive holds, the header in every language mode, that the
# documents state the glibc and libstdc++ versions the Linux binaries
# need, that each archive's import_clip loads the library beside it, and
# that the example host builds from the archive's own files and imports a
# real clip: the Windows one under Wine with the real ffmpeg.exe, the
# Linux one with Debian's ffmpeg.
#
#   bash tests/release/check_archives.sh BUILD_FOLDER [DIST_FOLDER]
#
# BUILD_FOLDER (a configured build, for package_version.txt) names the
# version; the archives are read from DIST_FOLDER (default dist/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(cat "$1/package_version.txt")"
# PluginInfo.version, which a release that only mends leaves as it is.
plugin_version="$(sed -nE 's/^#define FFMPEG_IMPORT_PLUGIN_VERSION_TEXT "(.*)"$/\1/p' "$1/generated/ffmpeg_import_version.h")"
dist="${2:-$root/dist}"
work="$root/build/check-archives"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

documents=(LICENSE README.md CHANGELOG.md SHA256SUMS host-guide.md include/plugin_abi.h examples/minimal_host.c)

# The real clip the example imports: 10 frames, red above blue, so a
# bottom-up buffer read the wrong way round shows.
ffmpeg -v error -y -f lavfi -i color=red:s=320x90:r=10:d=1 -f lavfi -i color=blue:s=320x90:r=10:d=1 \
  -filter_complex vstack -c:v libx264 -pix_fmt yuv420p "$work/red_over_blue.mp4"

# folder, then the command that runs a program of the archive (empty
# natively). Runs the built example on the clip, on a missing clip and on
# a library that is not one.
check_example() {
  local folder="$1"; shift
  local library="$1" program="$2"; shift 2
  local out rc
  rc=0; out="$(cd "$folder" && "$@" "$program" "$library" ../red_over_blue.mp4 2>&1)" || rc=$?
  out="${out//$'\r'/}"  # a Windows console program ends its lines with CR LF
  [ "$rc" -eq 0 ] || fail "$program on a clip exited with $rc: $out"
  grep -qx "10 frames" <<<"$out" || fail "$program did not count 10 frames: $out"
  local pixels
  pixels="$(sed -nE 's/^last frame: top-left ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+), bottom-left ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)$/\1 \2 \3 \4 \5 \6 \7 \8/p' <<<"$out")"
  read -r tr tg tb ta br bg bb ba <<<"${pixels:-x}" || true
  if ! [[ "${tr:-}" =~ ^[0-9]+$ && "${ba:-}" =~ ^[0-9]+$ ]] ||
     ! ((tr > 200 && tg < 60 && tb < 60 && ta == 255 && br < 60 && bg < 60 && bb > 200 && ba == 255)); then
    fail "$program: the top row is not red and the bottom row not blue: $out"
  fi
  rc=0; out="$(cd "$folder" && "$@" "$program" "$library" ../no_such_clip.mp4 2>&1)" || rc=$?
  [ "$rc" -eq 1 ] && grep -q "ReadFrame failed with status 6: ffmpeg failed - the clip could not be read to its end" <<<"$out" ||
    fail "$program on a missing clip: exit $rc: $out"
  rc=0; out="$(cd "$folder" && "$@" "$program" README.md ../red_over_blue.mp4 2>&1)" || rc=$?
  [ "$rc" -eq 1 ] && grep -q "cannot load README.md" <<<"$out" || fail "$program on a non-library: exit $rc: $out"
  rc=0; out="$(cd "$folder" && "$@" "$program" 2>&1)" || rc=$?
  [ "$rc" -eq 2 ] && grep -q "usage: minimal_host LIBRARY CLIP \[FFMPEG\]" <<<"$out" ||
    fail "$program without arguments: exit $rc: $out"
  # The third argument is the "ffmpeg path" setting: the decoder named in
  # full imports, one that is nowhere gives 3.
  rc=0; out="$(cd "$folder" && "$@" "$program" "$library" ../red_over_blue.mp4 "$EXAMPLE_DECODER" 2>&1)" || rc=$?
  out="${out//$'\r'/}"
  [ "$rc" -eq 0 ] && grep -qx "10 frames" <<<"$out" || fail "$program with the decoder $EXAMPLE_DECODER: exit $rc: $out"
  rc=0; out="$(cd "$folder" && "$@" "$program" "$library" ../red_over_blue.mp4 no_such_decoder 2>&1)" || rc=$?
  [ "$rc" -eq 1 ] && grep -q "Begin failed with status 3: could not start ffmpeg" <<<"$out" ||
    fail "$program with a decoder that is nowhere: exit $rc: $out"
  echo "example: $program imported the clip from the archive's own files"
}

# README, the binaries it must name, the ones of the other archive it must not
check_readme() {
  local readme="$1" own="$2" foreign="$3"
  grep -q "$own" "$readme" || fail "$(basename "$(dirname "$readme")")/README.md does not name $own"
  grep -q "$foreign" "$readme" && fail "$(basename "$(dirname "$readme")")/README.md names $foreign, which is not in its archive"
  grep -q '@[A-Z_]*@' "$readme" && fail "README.md has an unfilled @...@"
  grep -q "^## Versions" "$readme" || fail "README.md has no Versions paragraph"
  return 0
}

# The oldest C library and C++ runtime the Linux binaries load with, read
# from the symbol versions they need, against what the documents state:
# each must state the floor ("glibc 2.34 or later", "GLIBCXX_3.4.29"),
# and every version they name in those forms, or as "GCC 11 or later" or
# the loader's "GLIBC_2.34", must be the floor's. The GCC release that
# first shipped each libstdc++ version:
declare -A gcc_of_glibcxx=([3.4.29]=11 [3.4.30]=12 [3.4.31]=13)
# three documents, then the binaries
check_runtime_floor() {
  local texts=("$1" "$2" "$3") needed glibc glibcxx gcc document text claim required pattern want claims; shift 3
  needed="$(objdump -T "$@" | grep -oE 'GLIBC(XX)?_[0-9]+(\.[0-9]+)+' || true)"
  glibc="$(sed -nE 's/^GLIBC_//p' <<<"$needed" | sort -V | tail -1)"
  glibcxx="$(sed -nE 's/^GLIBCXX_//p' <<<"$needed" | sort -V | tail -1)"
  [ -n "$glibc" ] && [ -n "$glibcxx" ] || { fail "objdump -T shows no glibc or libstdc++ version in $*"; return; }
  gcc="${gcc_of_glibcxx[$glibcxx]:-}"
  [ -n "$gcc" ] || { fail "which GCC first shipped GLIBCXX_$glibcxx? add it to gcc_of_glibcxx"; return; }
  echo "runtime floor: glibc $glibc, libstdc++ GLIBCXX_$glibcxx (GCC $gcc)"
  for document in "${texts[@]}"; do
    text="$(tr -s ' \n' '  ' <"$document")"
    # required|pattern|what it must say
    for claim in "yes|glibc [0-9.]*[0-9] or later|glibc $glibc or later" "yes|GLIBCXX_[0-9.]*[0-9]|GLIBCXX_$glibcxx" \
                 "no|GCC [0-9]+ or later|GCC $gcc or later" "no|GLIBC_[0-9.]*[0-9]|GLIBC_$glibc"; do
      IFS='|' read -r required pattern want <<<"$claim"
      claims="$(grep -oE "$pattern" <<<"$text" | sort -u || true)"
      if [ -z "$claims" ]; then
        [ "$required" = no ] || fail "$document does not state '$want'"
      elif [ "$claims" != "$want" ]; then
        fail "$document states $(paste -sd, - <<<"$claims"), but the binaries need $want"
      fi
    done
  done
}

# archive, unpack command, the binaries it must hold
check_archive() {
  local archive="$1" unpack="$2"; shift 2
  local folder="$work/$(basename "$archive" | sed -E 's/\.(zip|tar\.gz)$//')"
  checked="$folder/not-unpacked"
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
  for document in README.md host-guide.md LICENSE CHANGELOG.md; do
    [ -s "$folder/$document" ] || fail "$document is empty"
  done
  grep -q "^## \[$version\] - " "$folder/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
  cmp -s "$folder/include/plugin_abi.h" "$root/abi/plugin_abi.h" || fail "include/plugin_abi.h is not the boundary's header"
  cmp -s "$folder/examples/minimal_host.c" "$root/examples/minimal_host.c" || fail "examples/minimal_host.c is not the example"
  checked="$folder"
}

# import_clip --version (the command that runs it): the release's version,
# then the plug-in's PluginInfo.version.
check_versions() {
  local shown
  shown="$("$@" --version 2>&1)" || fail "import_clip --version: $shown"
  shown="${shown//$'\r'/}"
  [ "$(head -1 <<<"$shown")" = "import_clip $version" ] || fail "import_clip --version does not give $version first: $shown"
  grep -q "^plug-in Video (ffmpeg) $plugin_version (" <<<"$shown" ||
    fail "import_clip --version does not give the plug-in's version $plugin_version: $shown"
}

# The example, strictly: C11 and C99, pedantic, every warning an error.
check_example_strictly() {
  local compiler="$1" folder="$2" std
  for std in c99 c11; do
    "$compiler" -std="$std" -pedantic-errors -Wall -Wextra -Werror -I "$folder/include" \
      "$folder/examples/minimal_host.c" -o "$work/strict_example" ||
      fail "$compiler -std=$std -pedantic-errors does not build the example cleanly"
  done
}

# One warm Wine server for the Windows programs below.
bash "$root/scripts/wine-server.sh" start
trap 'bash "$root/scripts/wine-server.sh" stop' EXIT
check_archive "$dist/ffmpeg_import-$version-win64.zip" "unzip -q" ffmpeg_import.dll import_clip.exe
dll="$checked/ffmpeg_import.dll"
[ -d "$checked/include" ] && { bash "$root/tests/release/check_header.sh" "$checked/include" || fail "the header"; }
[ -f "$checked/README.md" ] && check_readme "$checked/README.md" ffmpeg_import.dll libffmpeg_import.so
if [ -f "$dll" ]; then
  cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DLIBRARY="$dll" -P "$root/tests/check_exports.cmake" || fail "DLL exports or imports"
  for binary in "$dll" "$checked/import_clip.exe"; do
    flags="$(x86_64-w64-mingw32-objdump -f "$binary" | grep -A1 '^architecture' | tail -1)"
    grep -qE 'HAS_SYMS|HAS_DEBUG' <<<"$flags" && fail "$(basename "$binary") is not stripped ($flags)"
  done
  x86_64-w64-mingw32-objdump -h "$dll" | grep -q ' \.rsrc ' || fail "the DLL lost its version resource"
  listing="$(bash "$root/scripts/wine-run.sh" "$checked/import_clip.exe" --list 2>&1)" || fail "import_clip.exe --list: $listing"
  grep -q "version $plugin_version)" <<<"$listing" || fail "import_clip.exe --list shows no version: $listing"
  check_versions bash "$root/scripts/wine-run.sh" "$checked/import_clip.exe"

  # The README's own build command, then the real ffmpeg.exe found through
  # an absolute folder on the Windows PATH.
  (cd "$checked" && x86_64-w64-mingw32-gcc -I include examples/minimal_host.c -o minimal_host.exe) ||
    fail "the example does not build with x86_64-w64-mingw32-gcc"
  check_example_strictly x86_64-w64-mingw32-gcc "$checked"
  bash "$root/scripts/fetch-ffmpeg-win64.sh"
  decoder_folder="Z:$(sed 's|/|\\|g' <<<"$root/build/tools/ffmpeg-win64")"
  [ -f "$checked/minimal_host.exe" ] &&
    WINEPATH="$decoder_folder" EXAMPLE_DECODER="$decoder_folder\\ffmpeg.exe" \
      check_example "$checked" ffmpeg_import.dll minimal_host.exe bash "$root/scripts/wine-run.sh"
fi

check_archive "$dist/ffmpeg_import-$version-linux-x86_64.tar.gz" "tar -xzf" libffmpeg_import.so import_clip
so="$checked/libffmpeg_import.so"
[ -f "$checked/README.md" ] && check_readme "$checked/README.md" libffmpeg_import.so ffmpeg_import.dll
if [ -f "$so" ]; then
  cmake -DNM=nm -DLIBRARY="$so" -P "$root/tests/check_exports.cmake" || fail "library exports"
  for binary in "$so" "$checked/import_clip"; do
    [ "$(nm "$binary" 2>&1)" = "nm: $binary: no symbols" ] || fail "$(basename "$binary") is not stripped"
  done
  listing="$("$checked/import_clip" --list 2>&1)" || fail "import_clip --list: $listing"
  grep -q "version $plugin_version)" <<<"$listing" || fail "import_clip --list shows no version: $listing"
  check_versions "$checked/import_clip"
  check_runtime_floor "$checked/README.md" "$checked/host-guide.md" "$root/README.md" "$so" "$checked/import_clip"

  (cd "$checked" && cc -I include examples/minimal_host.c -o minimal_host) || fail "the example does not build with cc"
  check_example_strictly cc "$checked"
  [ -f "$checked/minimal_host" ] &&
    EXAMPLE_DECODER="$(command -v ffmpeg)" check_example "$checked" ./libffmpeg_import.so ./minimal_host
fi

if [ "$failures" -gt 0 ]; then
  echo "release archives: $failures failed"
  exit 1
fi
echo "release archives: all checks passed"
