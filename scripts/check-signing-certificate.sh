#!/usr/bin/env bash
# Checks a maker's signing certificate before anything is signed with it, and
# names the problem when it is unusable. Run when the build is configured and
# again when it signs.
# usage: check-signing-certificate.sh <file.p12> <password file> [<output folder>]
# With an output folder, writes there signer.pem (the certificate that goes with
# the private key) and chain.pem (every certificate the file holds).
# The password is read from its file as scripts/signing-password.sh says and
# reaches openssl through a pipe (-passin fd:), so it appears on no command line.
set -uo pipefail
p12=$1 passfile=$2 out=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/signing-password.sh"

fail() { echo "signing: $*" >&2; exit 1; }

[ -e "$p12" ] || fail "the certificate file QPL_SIGN_PKCS12 \"$p12\" does not exist"
[ -f "$p12" ] || fail "the certificate file QPL_SIGN_PKCS12 \"$p12\" is not a file"
[ -r "$p12" ] && head -c 1 -- "$p12" >/dev/null 2>&1 ||
  fail "the certificate file QPL_SIGN_PKCS12 \"$p12\" cannot be read"
[ -e "$passfile" ] || fail "the password file QPL_SIGN_PASSWORD_FILE \"$passfile\" does not exist"
[ -f "$passfile" ] && [ -r "$passfile" ] && head -c 1 -- "$passfile" >/dev/null 2>&1 ||
  fail "the password file QPL_SIGN_PASSWORD_FILE \"$passfile\" cannot be read"
read_signing_password "$passfile"
[ -n "$signing_password" ] ||
  fail "the password file QPL_SIGN_PASSWORD_FILE \"$passfile\" is empty (the password is its first line)"

work=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

# The structure first, which needs no password: a damaged or foreign file is
# not reported as a wrong password.
openssl asn1parse -inform DER -in "$p12" >/dev/null 2>&1 ||
  fail "the certificate file \"$p12\" is not a PKCS#12 file (damaged, or another format such as PEM)"

# Files exported by older tools use algorithms that OpenSSL 3 keeps in its
# legacy provider; osslsigncode loads that provider itself.
pkcs12() {
  openssl pkcs12 -in "$p12" -passin fd:3 "$@" 3< <(print_signing_password) 2>"$work/err" && return 0
  grep -qi 'unsupported' "$work/err" &&
    openssl pkcs12 -legacy -in "$p12" -passin fd:3 "$@" 3< <(print_signing_password) 2>"$work/err"
}
if ! pkcs12 -noout; then
  if grep -qi 'mac verify' "$work/err"; then
    fail "wrong password for \"$p12\" (from QPL_SIGN_PASSWORD_FILE \"$passfile\")"
  fi
  fail "the certificate file \"$p12\" cannot be opened: $(head -n 1 "$work/err")"
fi
pkcs12 -nokeys -clcerts -out "$work/signer.pem" ||
  fail "the certificates of \"$p12\" cannot be read: $(head -n 1 "$work/err")"
grep -q 'BEGIN CERTIFICATE' "$work/signer.pem" ||
  fail "\"$p12\" holds no certificate that goes with its private key"
pkcs12 -nokeys -out "$work/chain.pem" ||
  fail "the certificates of \"$p12\" cannot be read: $(head -n 1 "$work/err")"

subject=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt oneline 2>/dev/null | sed 's/^subject= *//')
# Windows accepts a signature for code only from a certificate whose extended
# key usage names code signing (1.3.6.1.5.5.7.3.3).
openssl x509 -in "$work/signer.pem" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' ||
  fail "the certificate \"$subject\" in \"$p12\" lacks the code-signing extended key usage (1.3.6.1.5.5.7.3.3)"
if ! openssl x509 -in "$work/signer.pem" -noout -checkend 0 >/dev/null 2>&1; then
  fail "the certificate \"$subject\" in \"$p12\" expired on $(openssl x509 -in "$work/signer.pem" -noout -enddate | sed 's/^notAfter=//')"
fi

if [ -n "$out" ]; then
  mkdir -p "$out" && cp "$work/signer.pem" "$work/chain.pem" "$out/" || fail "cannot write to \"$out\""
fi
