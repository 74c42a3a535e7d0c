#!/usr/bin/env bash
# Prints the one time that every file of a release carries, in seconds
# since 1970, so the archives do not depend on when they were made:
#   - SOURCE_DATE_EPOCH when it is set (it must be a whole number of
#     seconds from 1980 to 2107, the range a zip can hold);
#   - else the time of the commit this tree is at;
#   - else (a tree without git, such as an unpacked source archive) the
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
# one that GIT_DIR points at.
if command -v git >/dev/null; then
  top="$(env -u GIT_DIR -u GIT_WORK_TREE git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)"
  if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
    commit_time="$(env -u GIT_DIR -u GIT_WORK_TREE git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
    if in_range "$commit_time"; then
      echo "$commit_time"
      exit 0
    fi
  fi
fi

released=""
[ -f "$root/CHANGELOG.md" ] &&
  released="$(sed -nE 's/^## \[[0-9]+\.[0-9]+\.[0-9]+\] - ([0-9]{4}-[0-9]{2}-[0-9]{2})$/\1/p' "$root/CHANGELOG.md" | head -1)"
if [ -n "$released" ]; then
  date -u -d "$released" +%s
  exit 0
fi
echo "source-date-epoch: no SOURCE_DATE_EPOCH, no git history and no dated release in CHANGELOG.md" >&2
exit 1
