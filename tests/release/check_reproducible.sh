#!/usr/bin/env bash
# Checks that the release archives depend on nothing but the source: the
# tree is copied to a folder at another path and packaged there
# from clean build folders, later, under another umask and time zone. Its
# archives must be byte-identical to the tree's own in dist/ (made by the
# test run from the build folders it shares, which the suites built
# incrementally).
#
#   bash tests/release/check_reproducible.sh BUILD_FOLDER
#
# BUILD_FOLDER (a configured build, for package_version.txt) names the
# version of the archives in dist/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(cat "$1/package_version.txt")"
archives=("ffmpeg_import-$version-win64.zip" "ffmpeg_import-$version-linux-x86_64.tar.gz")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The tree as it is (tracked and untracked files, nothing ignored) into
# a folder with no git history.
copy_tree() {
  mkdir -p "$1"
  (cd "$root" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
    tar -xf - -C "$1"
}

# The release time of this tree (tests/release/check_release_time.sh
# checks where it comes from).
epoch="$(env -u SOURCE_DATE_EPOCH bash "$root/scripts/source-date-epoch.sh")"

# Another packaging, at another path, a second after
# dist/'s, with a umask that hides everything from others and a zone 14
# hours off UTC.
export SOURCE_DATE_EPOCH="$epoch"
copy="$work/a/much/longer/path/y"
copy_tree "$copy"
sleep 1
(cd "$copy" && umask 077 && TZ=Pacific/Kiritimati bash scripts/package.sh >/dev/null) ||
  fail "packaging in the copy failed"

# What differs inside two archives, to say where to look.
explain() {
  local one="$1" other="$2" unpacked="$work/explain"
  rm -rf "$unpacked" && mkdir -p "$unpacked/1" "$unpacked/2"
  case "$one" in
    *.zip) unzip -q "$one" -d "$unpacked/1" && unzip -q "$other" -d "$unpacked/2"
           diff <(zipinfo -l "$one" | tail -n +3) <(zipinfo -l "$other" | tail -n +3) | head -6 ;;
    *) tar -xzf "$one" -C "$unpacked/1" && tar -xzf "$other" -C "$unpacked/2"
       diff <(tar -tvzf "$one") <(tar -tvzf "$other") | head -6 ;;
  esac
  diff <(cd "$unpacked/1" && find . -type f -exec sha256sum {} + | sort -k2) \
       <(cd "$unpacked/2" && find . -type f -exec sha256sum {} + | sort -k2) | head -6
}

for archive in "${archives[@]}"; do
  copied="$copy/dist/$archive"
  if ! [ -f "$copied" ] || ! [ -f "$root/dist/$archive" ]; then
    fail "$archive was not made both in the copy and in dist/"
    continue
  fi
  cmp -s "$copied" "$root/dist/$archive" || { fail "$archive differs between the copy and dist/:"; explain "$copied" "$root/dist/$archive"; }
  echo "reproducible: $(sha256sum "$copied" | cut -c1-64)  $archive"
done

if [ "$failures" -gt 0 ]; then
  echo "reproducible archives: $failures failed"
  exit 1
fi
echo "reproducible archives: the copy and dist/ hold the same bytes"
