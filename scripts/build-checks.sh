#!/usr/bin/env bash
# Builds the folders of the extra checks that scripts/test.sh runs after
# the two suites:
#   build/tsan      ThreadSanitizer (gcc): the reliability suite
#   build/valgrind  plain Debug build for valgrind's memcheck
#   build/fuzz      clang with libFuzzer, ASan and UBSan: the fuzz targets
# Only the targets those checks run are built. Expects scripts/setup.sh to
# have run (scripts/build.sh does that).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFFMPEG_IMPORT_SANITIZE_THREAD=ON >/dev/null
cmake --build "$root/build/tsan" -j "$jobs" --target reliability_tests fake_decoder

cmake -S "$root" -B "$root/build/valgrind" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFFMPEG_IMPORT_VALGRIND=ON >/dev/null
cmake --build "$root/build/valgrind" -j "$jobs" --target ffmpeg_import_tests reliability_tests fake_decoder ffmpeg_import

cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFFMPEG_IMPORT_TESTS=OFF \
  -DFFMPEG_IMPORT_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs" --target command_builder_fuzz read_frame_fuzz matroska_header_fuzz mp4_header_fuzz \
  h264_parameters_fuzz hevc_parameters_fuzz av1_sequence_fuzz vp9_config_fuzz vp9_frame_header_fuzz sei_messages_fuzz \
  first_frame_fuzz fake_decoder
