#!/usr/bin/env bash
# Checks the optional Authenticode signing of scripts/package.sh with a
# throwaway self-signed code-signing certificate made here: the package is
# made with --sign-cert/--sign-key into a folder of its own (dist/ stays
# unsigned), osslsigncode verify accepts the DLL and import_clip.exe
# against that certificate, removing the signatures gives back the
# unsigned files of dist/ byte for byte, the key lands in no archive and
# no build folder, a key inside the tree is refused, and the signed
# archives pass every archive check (the signed DLL loads and imports
# under Wine).
#
#   bash tests/release/check_signing.sh BUILD_FOLDER
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
version="$(cat "$build/package_version.txt")"
name="ffmpeg_import-$version-win64"
work="$(mktemp -d)"
planted="$root/build/planted-signing-key.pem"
trap 'rm -rf "$work" "$planted"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$root/scripts/setup.sh" openssl osslsigncode
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=ffmpeg_import throwaway test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" 2>/dev/null

# Refusals, before anything is built or signed.
refused() {
  local message="$1" out rc=0; shift
  out="$(bash "$root/scripts/package.sh" "$@" --out "$work/refused" 2>&1)" || rc=$?
  [ "$rc" -eq 2 ] && grep -q "$message" <<<"$out" || fail "package.sh $* was not refused ($rc): $out"
  [ -z "$(ls -A "$work/refused" 2>/dev/null)" ] || fail "a refused package.sh $* wrote archives"
}
cp "$work/key.pem" "$planted"
refused "inside the source tree" --sign-cert "$work/cert.pem" --sign-key "$planted"
rm -f "$planted"
refused "go together" --sign-cert "$work/cert.pem"
refused "cannot read the key" --sign-cert "$work/cert.pem" --sign-key "$work/no-such-key.pem"

bash "$root/scripts/package.sh" --sign-cert "$work/cert.pem" --sign-key "$work/key.pem" --out "$work/signed" >/dev/null
mkdir -p "$work/unpacked/signed" "$work/unpacked/unsigned"
unzip -q "$work/signed/$name.zip" -d "$work/unpacked/signed"
unzip -q "$root/dist/$name.zip" -d "$work/unpacked/unsigned"
for binary in ffmpeg_import.dll import_clip.exe; do
  signed="$work/unpacked/signed/$name/$binary"
  unsigned="$work/unpacked/unsigned/$name/$binary"
  verdict="$(osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" 2>&1)" ||
    fail "osslsigncode verify refuses the signed $binary: $(tail -3 <<<"$verdict")"
  grep -q "Signature verification: ok" <<<"$verdict" || fail "no verified signature on $binary"
  echo "signing: $binary: $(grep -m1 'Signature verification' <<<"$verdict"), $(tail -1 <<<"$verdict")"
  # The check can fail: dist/ holds no signature.
  osslsigncode verify -CAfile "$work/cert.pem" -in "$unsigned" >/dev/null 2>&1 &&
    fail "the unsigned $binary in dist/ passes verification"
  osslsigncode remove-signature -in "$signed" -out "$work/removed" >/dev/null
  cmp -s "$work/removed" "$unsigned" || fail "$binary without its signature is not the unsigned $binary of dist/"
  rm -f "$work/removed"
done

# The key itself goes nowhere: not into an archive, not into the tree.
secret="$(sed -n 5p "$work/key.pem")"
mkdir -p "$work/unpacked/linux"
tar -xzf "$work/signed/ffmpeg_import-$version-linux-x86_64.tar.gz" -C "$work/unpacked/linux"
for place in "$work/unpacked/signed" "$work/unpacked/linux" "$root/build/package"; do
  grep -rqF -e "$secret" -e "PRIVATE KEY" "$place" && fail "the signing key shows in $place"
done
git -C "$root" status --porcelain --ignored | grep -q "planted-signing-key" && fail "the planted key was left in the tree"

bash "$root/tests/release/check_archives.sh" "$build" "$work/signed" || fail "the signed archives fail the archive checks"

if [ "$failures" -gt 0 ]; then
  echo "signing: $failures failed"
  exit 1
fi
echo "signing: both files signed and verified, the signed archives pass every check"
