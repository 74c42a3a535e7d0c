#!/usr/bin/env bash
# Checks where the release time comes from (scripts/source-date-epoch.sh)
# in every kind of tree a packager may hold: this checkout; a checkout
# that another user owns, which git calls of "dubious ownership"; a tree
# without .git (an unpacked source archive); a checkout whose history git
# cannot read, where the script must fail and say why, and packaging with
# it; and SOURCE_DATE_EPOCH given, which wins over all of them. Run as
# root, which may hand a copy to another user.
#
#   bash tests/release/check_release_time.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A tree with the script and the changelog; the release date in the
# changelog is not the commit's day, so a fallback shows.
committed=1790000123  # 2026-09-21 11:22:03 UTC
released="$(sed -nE 's/^## \[[0-9.]+\] - ([0-9-]{10})$/\1/p' "$root/CHANGELOG.md" | head -1)"
released_time="$(date -u -d "$released" +%s)"
[ "$released_time" != "$committed" ] || fail "the test's commit time is the changelog's date"
make_tree() {
  mkdir -p "$1/scripts"
  cp "$root/scripts/source-date-epoch.sh" "$1/scripts/"
  cp "$root/CHANGELOG.md" "$1/"
}
# A checkout of its own, committed at $committed.
make_checkout() {
  make_tree "$1"
  git -C "$1" init -q
  git -C "$1" add -A
  GIT_COMMITTER_DATE="@$committed" GIT_AUTHOR_DATE="@$committed" \
    git -C "$1" -c user.name=test -c user.email=test@example.invalid -c commit.gpgsign=false commit -q -m release
}

# tree, expected output; or tree, "fails" and a text the error must hold.
expect() {
  local tree="$1" want="$2" text="${3:-}" out rc=0
  out="$(env -u SOURCE_DATE_EPOCH bash "$tree/scripts/source-date-epoch.sh" 2>"$work/errors")" || rc=$?
  if [ "$want" = fails ]; then
    [ "$rc" -ne 0 ] && [ -z "$out" ] && grep -qF -- "$text" "$work/errors" ||
      fail "in $tree: exit $rc, printed '$out' ($(cat "$work/errors")); expected a failure that says '$text'"
  else
    [ "$rc" -eq 0 ] && [ "$out" = "$want" ] || fail "in $tree: exit $rc, printed '$out' ($(cat "$work/errors")); expected $want"
  fi
  echo "release time: $(basename "$tree"): ${out:-exit $rc: $(head -1 "$work/errors")}"
}

expect "$root" "$(git -c safe.directory="$(cd "$root" && pwd -P)" -C "$root" log -1 --format=%ct)"

make_checkout "$work/own-checkout"
expect "$work/own-checkout" "$committed"

if [ "$(id -u)" -eq 0 ]; then
  make_checkout "$work/other-users-checkout"
  chown -R nobody "$work/other-users-checkout"
  # The premise: git, asked plainly, refuses this checkout.
  git -C "$work/other-users-checkout" log -1 >/dev/null 2>&1 && fail "git reads another user's checkout without being told it is safe"
  expect "$work/other-users-checkout" "$committed"
else
  fail "not run as root, so no copy could be handed to another user"
fi

make_tree "$work/unpacked-archive"
expect "$work/unpacked-archive" "$released_time"

# Checkouts git cannot give a commit's time for: the script must not fall
# back to the changelog.
make_tree "$work/no-commit-yet"
git -C "$work/no-commit-yet" init -q
expect "$work/no-commit-yet" fails "git cannot give its commit's time"
make_tree "$work/broken-git-file"
echo "gitdir: $work/nowhere" >"$work/broken-git-file/.git"
expect "$work/broken-git-file" fails "git cannot read it"
# Packaging stops there too, before it builds anything.
(cd "$root" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
  (mkdir -p "$work/package-broken" && tar -xf - -C "$work/package-broken")
echo "gitdir: $work/nowhere" >"$work/package-broken/.git"
rc=0
env -u SOURCE_DATE_EPOCH bash "$work/package-broken/scripts/package.sh" >"$work/package.log" 2>&1 || rc=$?
[ "$rc" -ne 0 ] && grep -q "is a git checkout, but git cannot read it" "$work/package.log" &&
  [ ! -e "$work/package-broken/dist" ] || fail "package.sh in a checkout git cannot read: exit $rc: $(tail -3 "$work/package.log")"

# SOURCE_DATE_EPOCH wins, also where git would fail; bad values are refused.
for tree in "$root" "$work/unpacked-archive" "$work/broken-git-file"; do
  [ "$(SOURCE_DATE_EPOCH=1700000000 bash "$tree/scripts/source-date-epoch.sh")" = 1700000000 ] ||
    fail "SOURCE_DATE_EPOCH is not taken in $tree"
done
echo "release time: SOURCE_DATE_EPOCH=1700000000: 1700000000"
for bad in "" 12x -5 100 99999999999 "1700000000 1"; do
  SOURCE_DATE_EPOCH="$bad" bash "$root/scripts/source-date-epoch.sh" >/dev/null 2>&1 &&
    fail "SOURCE_DATE_EPOCH='$bad' was taken"
done

if [ "$failures" -gt 0 ]; then
  echo "release time: $failures failed"
  exit 1
fi
echo "release time: the commit's in every checkout, the changelog's only without .git, never a guess"
