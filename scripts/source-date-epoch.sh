#!/usr/bin/env bash
# Prints the one time that every file of a release carries, in seconds
# since 1970, so the archives do not depend on when they were made:
#   - SOURCE_DATE_EPOCH when it is set (it must be a whole number of
#     seconds from 1980 to 2107, the range a zip can hold);
#   - else, in a git checkout (a tree with .git), the time of the commit
#     it is at, also when the checkout belongs to another user (a CI
#     cache, a shared build folder, a container's mounted tree); when git
#     cannot give that time the script fails and says why, rather than
#     stamp the archives with another;
#   - else (a tree without .git, such as an unpacked source archive) the
#     date of the newest release in CHANGELOG.md, at midnight UTC.
#
#   bash scripts/source-date-epoch.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
earliest=315532800  # 1980-01-01, the first day a zip entry can carry
latest=4354819199   # 2107-12-31

in_range() { [[ "$1" =~ ^[0-9]{1,10}$ ]] && [ "$1" -ge "$earliest" ] && [ "$1" -le "$latest" ]; }

if [ -n "${SOURCE_DATE_EPOCH+set}" ]; then
  in_range "$SOURCE_DATE_EPOCH" || {
    echo "source-date-epoch: SOURCE_DATE_EPOCH='$SOURCE_DATE_EPOCH' is not a time from 1980 to 2107 in seconds" >&2
    exit 1
  }
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi

# Only this tree's own repository: not one it happens to sit inside, nor
# one that GIT_DIR points at. Git refuses a checkout that another user
# owns ("dubious ownership") unless told it is safe; this one is, since
# only its history is read.
if [ -e "$root/.git" ]; then
  stop() {
    echo "source-date-epoch: $root is a git checkout, but $1; set SOURCE_DATE_EPOCH to the release's time to package it anyway" >&2
    exit 1
  }
  command -v git >/dev/null || stop "git is not installed to read its commit's time"
  errors="$(mktemp)"
  trap 'rm -f "$errors"' EXIT
  # Git names a checkout by its path with the links resolved.
  real_root="$(cd "$root" && pwd -P)"
  ask_git() { env -u GIT_DIR -u GIT_WORK_TREE git -c safe.directory="$real_root" -C "$real_root" "$@" 2>"$errors"; }
  top="$(ask_git rev-parse --show-toplevel)" || stop "git cannot read it: $(head -1 "$errors")"
  [ "$(cd "$top" && pwd -P)" = "$real_root" ] || stop "git takes it for part of $top"
  commit_time="$(ask_git log -1 --format=%ct)" || stop "git cannot give its commit's time: $(head -1 "$errors")"
  in_range "$commit_time" || stop "its commit's time '$commit_time' is not from 1980 to 2107"
  echo "$commit_time"
  exit 0
fi

released=""
[ -f "$root/CHANGELOG.md" ] &&
  released="$(sed -nE 's/^## \[[0-9]+\.[0-9]+\.[0-9]+\] - ([0-9]{4}-[0-9]{2}-[0-9]{2})$/\1/p' "$root/CHANGELOG.md" | head -1)"
if [ -n "$released" ]; then
  date -u -d "$released" +%s
  exit 0
fi
echo "source-date-epoch: no SOURCE_DATE_EPOCH, no .git and no dated release in CHANGELOG.md" >&2
exit 1
