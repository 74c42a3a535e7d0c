#!/usr/bin/env bash
# Installs what building and testing need, and only what is missing.
# Idempotent: a second run changes nothing. Needs root (or sudo) for apt.
#
#   bash scripts/setup.sh [EXTRA_PACKAGE ...]
#
# Extra packages (the benchmark's, say) are installed the same way.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config         # native build
  googletest                                # GoogleTest sources, built per target
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64  # the Windows DLL
  wine64                                    # runs the Windows suite
  ffmpeg                                    # the decoder the plug-in drives
  mkvtoolnix                                # mkvmerge, which makes HDR10 files as users get them
  mmdebstrap                                # FFmpeg 7.1 in a root of its own (setup-ffmpeg-7.1.sh)
  x265                                      # HEVC whose VUI says no signal type (FFmpeg's libx265 always writes one)
  libstb-dev                                # PNG writing in the reference host
  locales                                   # a decimal-comma locale for tests
  clang-14 libclang-rt-14-dev               # libFuzzer builds of the fuzz targets
  valgrind                                  # memcheck run of the tests
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Locales the tests run under: one whose decimal separator is a comma (the
# number-format test), and a Japanese one, whose Windows code page 932 has
# double-byte letters (Wine takes the code page from the locale, and needs
# the locale itself to name such files).
for wanted in de_DE ja_JP; do
  if ! locale -a 2>/dev/null | grep -qi "^$wanted\.utf-\?8\$"; then
    echo "setup: generating $wanted.UTF-8"
    as_root sed -i "s/^# *\($wanted.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen || echo "$wanted.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
done
