#!/usr/bin/env bash
# Builds both targets and runs both suites: natively (sanitizers on, real
# FFmpeg) and the Windows build under Wine against the fake decoder; then
# packages the release and checks both archives, where the release time
# comes from, that they are reproducible and that signing works, and
# validates the Windows runner's workflow; then the extra checks, and the
# mutants that the frame tests must catch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Each stage's heading says when it starts, in seconds since the run began.
stage() { echo "== $* (at ${SECONDS} s)"; }
stage "build"
bash "$root/scripts/build.sh"
# The differential test asks the newest FFmpeg there is: Debian 13's 7.1,
# unpacked once beside the machine's 5.1 (about 80 s and 480 MB).
stage "FFmpeg 7.1 (build/tools/ffmpeg-7.1)"
bash "$root/scripts/setup-ffmpeg-7.1.sh"

# The Windows suite starts and stops its own warm Wine server; make sure
# it is gone even if the run is cut short.
trap 'bash "$root/scripts/wine-server.sh" stop' EXIT

# A hung test fails after ten minutes instead of holding the run. The
# suites run their tests side by side, one a core: each test counts only
# its own children, and every test of a kind uses its own temporary files.
status=0
stage "native suite ($(nproc) tests at a time)"
ctest --timeout 600 -j "$(nproc)" --test-dir "$root/build/native" --output-on-failure || status=1
stage "Windows suite (Wine, $(nproc) tests at a time)"
ctest --timeout 600 -j "$(nproc)" --test-dir "$root/build/windows" --output-on-failure || status=1
stage "release archives"
{ bash "$root/scripts/package.sh" && bash "$root/tests/release/check_archives.sh" "$root/build/windows"; } || status=1
stage "release time (scripts/source-date-epoch.sh in every kind of tree)"
bash "$root/tests/release/check_release_time.sh" || status=1
stage "reproducible archives (another packaging, in a copy of the tree with clean build folders)"
bash "$root/tests/release/check_reproducible.sh" "$root/build/windows" || status=1
stage "signed archives (a throwaway certificate)"
bash "$root/tests/release/check_signing.sh" "$root/build/windows" || status=1
stage "Windows workflow (validated only: it runs on a Windows runner)"
bash "$root/tests/release/validate_workflow.sh" || status=1

# The extra checks: ThreadSanitizer, valgrind and the fuzzers, each in a
# build folder of its own.
stage "builds of the extra checks"
bash "$root/scripts/build-checks.sh"
# The fuzz targets run side by side, one a core, 25 s each.
stage "fuzzing (25 s per target, 12 s per codec reader, $(nproc) at a time)"
ctest --timeout 600 -j "$(nproc)" --test-dir "$root/build/fuzz" -R '^fuzz_' --output-on-failure || status=1
grep -hE '^[0-9]+/[0-9]+ Test: |^stat::number_of_executed_units' "$root/build/fuzz/Testing/Temporary/LastTest.log" || true
stage "concurrency under ThreadSanitizer"
ctest --timeout 600 --test-dir "$root/build/tsan" -R '^concurrency$' --output-on-failure || status=1
stage "valgrind memcheck (platform-independent tests)"
ctest --timeout 600 -j "$(nproc)" --test-dir "$root/build/valgrind" -R '^memcheck_' --output-on-failure || status=1
# The sanitizers' runtime takes more of every thread's stack: the plain
# build runs the imports on a thread of exactly 16 KiB.
stage "small thread stacks (the unsanitized build)"
"$root/build/valgrind/bin/ffmpeg_import_tests" --gtest_filter='SmallStack.*' || status=1
stage "mutants (each planted fault in placing rows must fail the frame tests)"
bash "$root/tests/mutants/check_mutants.sh" || status=1
stage "done"
exit $status
