#!/usr/bin/env bash
# Shows that the frame tests see misplaced rows: each patch in
# tests/mutants/ plants one fault in the code that puts rows in place (its
# first lines say which), and the frame tests of the suite must fail with
# it. The tree is copied to build/mutants/src and built there without
# sanitizers (build/mutants/build); the tests must pass on the copy as it
# is, then fail with each patch applied. Fails when the copy does not
# pass, when a patch no longer applies or builds (re-target it to the code
# it was written for), or when a mutant survives.
#
#   bash tests/mutants/check_mutants.sh [PATCH ...]     (default: all of them)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ $# -gt 0 ]; then
  patches=()
  for patch in "$@"; do patches+=("$(realpath -- "$patch")"); done
else
  patches=("$root"/tests/mutants/*.patch)
fi
# The tests that check where every byte of a frame lands (not the one
# that waits for decoders to exit in every way they can).
filter='BottomUp.*:PaddedRows.*:ReadFrame.*:-ReadFrame.DecoderExitTellsTheCleanEndFromAFailure'
work="$root/build/mutants"
src="$work/src"
build="$work/build"
rm -rf "$work"
mkdir -p "$src"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The tree as it is (tracked and untracked files, nothing ignored), as a
# repository of its own, so a patch applies to it alone and is undone
# whole.
(cd "$root" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
  tar -xf - -C "$src"
in_copy() {
  env -u GIT_DIR -u GIT_WORK_TREE git -C "$src" -c user.name=mutants -c user.email=mutants@invalid -c commit.gpgsign=false "$@"
}
in_copy init -q
in_copy add -A
in_copy commit -q -m "the tree as it is"

# Padded rows through the session's block, as on Windows (natively they
# are read with readv), so that its mutant meets the frame tests; the row
# path still reads overlapping rows and padded ones whose block is refused.
# No build type: unoptimised, with assertions, and without debug
# information, which nobody reads here and which costs every rebuild.
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-DFFMPEG_IMPORT_PADDED_BLOCK=1 >/dev/null
compile() { cmake --build "$build" -j "$(nproc)" --target frame_tests fake_decoder >"$work/build.log" 2>&1; }
# A mutant's run stops at the first test that fails: one kills it.
run_tests() { "$build/bin/frame_tests" --gtest_filter="$filter" --gtest_fail_fast >"$work/tests.log" 2>&1; }
# The tests that failed, or how the run ended when it ended early.
failed_tests() {
  local failed
  failed="$(sed -nE 's/^\[  FAILED  \] ([A-Za-z0-9_]+\.[A-Za-z0-9_]+).*/\1/p' "$work/tests.log" | LC_ALL=C sort -u)"
  if [ -n "$failed" ]; then
    echo $failed
  else
    echo "the run ended early: $(tail -1 "$work/tests.log")"
  fi
}

if ! compile; then
  tail -20 "$work/build.log"
  echo "mutants: the copy of the tree does not build"
  exit 1
fi
if ! run_tests; then
  grep -E '^\[  FAILED  \]' "$work/tests.log" || tail -20 "$work/tests.log"
  echo "mutants: the tests fail without a mutant ($filter)"
  exit 1
fi
echo "mutants: the un-mutated copy passes $(grep -cE '^\[       OK \]' "$work/tests.log") tests ($filter)"

for patch in "${patches[@]}"; do
  name="$(basename "$patch" .patch)"
  if ! in_copy apply "$patch" 2>"$work/apply.log" || in_copy diff --quiet; then
    fail "mutant $name does not apply to this code; re-target it: $(head -1 "$work/apply.log")"
  elif ! compile; then
    fail "mutant $name does not build; re-target it: $(grep -m1 'error' "$work/build.log")"
  elif run_tests; then
    fail "mutant $name survived: every test passed with it"
  else
    echo "mutant $name: killed by $(failed_tests)"
  fi
  in_copy checkout -q -- .
done

if [ "$failures" -gt 0 ]; then
  echo "mutants: $failures failed"
  exit 1
fi
echo "mutants: all ${#patches[@]} killed"
