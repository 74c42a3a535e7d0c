#!/usr/bin/env bash
# Shows that the differential test (tests/clip/against_ffmpeg) sees a
# wrong header reader: each patch in tests/mutants/clip/ plants one fault
# in the clip room (its first lines say which), and some case that passes
# on the tree as it is must fail with it. Cases that fail on the tree as
# it is (the faults the readers still have) count for nothing either way.
# The tree is copied to build/clip-mutants/src and built there without
# sanitizers; FFmpeg 7.1 is asked where scripts/setup-ffmpeg-7.1.sh put it.
#
#   bash tests/mutants/check_clip_mutants.sh [--wide] [PATCH ...]   (default: the small matrix, every patch)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
matrix=Small
if [ "${1:-}" = "--wide" ]; then
  matrix=Wide
  shift
fi
if [ $# -gt 0 ]; then
  patches=()
  for patch in "$@"; do patches+=("$(realpath -- "$patch")"); done
else
  patches=("$root"/tests/mutants/clip/*.patch)
fi
work="$root/build/clip-mutants"
src="$work/src"
build="$work/build"
rm -rf "$work"
mkdir -p "$src"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$root" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
  tar -xf - -C "$src"
in_copy() {
  env -u GIT_DIR -u GIT_WORK_TREE git -C "$src" -c user.name=mutants -c user.email=mutants@invalid -c commit.gpgsign=false "$@"
}
in_copy init -q
in_copy add -A
in_copy commit -q -m "the tree as it is"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DFFMPEG_IMPORT_FFMPEG_7_1_ROOT="$root/build/tools/ffmpeg-7.1" >/dev/null
compile() { cmake --build "$build" -j "$(nproc)" --target clip_against_ffmpeg_tests >"$work/build.log" 2>&1; }
# Every case runs (no fail-fast): which ones fail is the finding.
run_cases() { "$build/bin/clip_against_ffmpeg_tests" --gtest_filter="$matrix/*" >"$1" 2>&1 || true; }
passed() { sed -nE 's/^\[       OK \] ([^ ]+).*/\1/p' "$1" | LC_ALL=C sort -u; }

if ! compile; then
  tail -20 "$work/build.log"
  echo "clip mutants: the copy of the tree does not build"
  exit 1
fi
run_cases "$work/unmutated.log"
passed "$work/unmutated.log" >"$work/unmutated.passed"
echo "clip mutants: $(wc -l <"$work/unmutated.passed") cases of the $matrix matrix pass on the tree as it is"
if [ ! -s "$work/unmutated.passed" ]; then
  echo "clip mutants: no case passes without a mutant; nothing can kill one"
  exit 1
fi

for patch in "${patches[@]}"; do
  name="$(basename "$patch" .patch)"
  if ! in_copy apply "$patch" 2>"$work/apply.log" || in_copy diff --quiet; then
    fail "mutant $name does not apply to this code; re-target it: $(head -1 "$work/apply.log")"
  elif ! compile; then
    fail "mutant $name does not build; re-target it: $(grep -m1 'error' "$work/build.log")"
  else
    run_cases "$work/$name.log"
    killers="$(LC_ALL=C comm -23 "$work/unmutated.passed" <(passed "$work/$name.log") | sed 's|.*/||')"
    if [ -z "$killers" ]; then
      fail "mutant $name survived: every case that passed still passes"
    else
      echo "mutant $name: killed by $(echo $killers | wc -w) cases: $(echo $killers)"
    fi
  fi
  in_copy checkout -q -- .
done

if [ "$failures" -gt 0 ]; then
  echo "clip mutants: $failures failed"
  exit 1
fi
echo "clip mutants: all ${#patches[@]} killed"
