#!/usr/bin/env bash
# Signs a freshly linked executable in place with Authenticode (SHA-256) and
# verifies the signature against the certificate it was made with. A copy is
# signed and verified, then moved over the executable; on any failure the
# executable is removed, so a build never leaves an unsigned one where a
# signed one was asked for.
# usage: sign-exe.sh <file.exe> <file.p12> <password file> <fixed time> [<time-stamp server URL>]
# Without a time-stamp server the signature claims the build's fixed time as
# its signing time, so the same key signs the same bytes identically.
set -uo pipefail
exe=$1 p12=$2 passfile=$3 epoch=$4 tsurl=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "$(dirname "$exe")/.signing.XXXXXX") || { rm -f "$exe"; exit 1; }
fail() {
  echo "signing: $*" >&2
  rm -f "$exe"
  rm -rf "$work"
  exit 1
}

"$here/check-signing-certificate.sh" "$p12" "$passfile" "$work" || fail "\"$exe\" was not signed and is removed"

stamp=(-time "$epoch")
[ -n "$tsurl" ] && stamp=(-ts "$tsurl")
# The password is read as the check above read it, and reaches osslsigncode
# through a pipe (-readpass), never its command line.
source "$here/signing-password.sh"
read_signing_password "$passfile"
osslsigncode sign -pkcs12 "$p12" -readpass <(print_signing_password) -h sha256 "${stamp[@]}" \
  -in "$exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1 ||
  fail "osslsigncode could not sign \"$exe\": $(grep -v '^Succeeded' "$work/sign.log" | head -n 3 | tr '\n' ' ')"

# The signature must verify, and with the very certificate of this file: its
# chain from the certificates the file holds and the system's roots, its leaf
# by hash. Revocation lists are not fetched, so that a build needs no network.
ca="$work/ca.pem"
cat "$work/chain.pem" > "$ca"
[ -f /etc/ssl/certs/ca-certificates.crt ] && cat /etc/ssl/certs/ca-certificates.crt >> "$ca"
leaf=$(openssl x509 -in "$work/signer.pem" -outform DER | sha256sum | cut -d' ' -f1)
offline=()
# osslsigncode fetches revocation lists since 2.6 and can be told not to since 2.8.
osslsigncode --help 2>&1 | grep -q -- '-ignore-cdp' && offline=(-ignore-cdp)
osslsigncode verify -in "$work/signed.exe" -CAfile "$ca" "${offline[@]}" -require-leaf-hash "sha256:$leaf" \
  >"$work/verify.log" 2>&1 ||
  fail "the signature of \"$exe\" does not verify: $(grep -iE 'error|fail|mismatch' "$work/verify.log" | head -n 3 | tr '\n' ' ')"

mv -f "$work/signed.exe" "$exe" || fail "could not move the signed executable into place"
rm -rf "$work"
echo "signing: $exe signed and verified (signer certificate SHA-256 $leaf)"
