#!/usr/bin/env bash
# A release build signed with a throwaway code-signing certificate: the
# signature verifies against that certificate, the image keeps its layout and
# gains only the signature, the signed program installs under Wine, and the
# password is nowhere in the build's cache, command lines or output. Each
# unusable certificate or password file stops the build with a message naming
# the problem, and leaves no executable behind. It signs in the second build
# tree of tests/build/release-builds.sh, whose unsigned executable it compares
# with the signed one.
# usage: signing-test.sh <release builds' work dir> <work dir> <wine root>
set -uo pipefail
builds=$1 work=$2 wine_root=$3
src="$builds/second-build-in-a-folder-with-a-longer-name/src"
export SOURCE_DATE_EPOCH=1700000000
[ -f "$builds/second.exe" ] && [ -d "$src/build/release" ] ||
  { echo "no release build in $builds: the release builds failed (see build.release-builds)"; exit 1; }
status=0
problem() { echo "FAIL: $*"; status=1; }

rm -rf "$work"
certs="$work/certs" build="$src/build/release"
mkdir -p "$certs/ca"
password='throwaway pass 7Qx'
printf '%s\n' "$password" > "$certs/good.pass"
printf 'not the password\n' > "$certs/wrong.pass"
: > "$certs/empty.pass"

# signer <name> <extended key usage>: a self-signed certificate and key in <name>.p12.
signer() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/$1.key" -out "$certs/$1.pem" -days 30 \
    -subj "/CN=QPL $1 signer" -addext "extendedKeyUsage=$2" -addext "keyUsage=digitalSignature" 2>/dev/null &&
    openssl pkcs12 -export -in "$certs/$1.pem" -inkey "$certs/$1.key" -out "$certs/$1.p12" -passout "file:$certs/good.pass"
}
signer good codeSigning && signer noeku serverAuth || { echo "openssl could not make the certificates"; exit 1; }
# An expired one needs chosen dates, which only openssl ca gives.
cat > "$certs/ca/ca.cnf" <<'EOF'
[ca]
default_ca = throwaway
[throwaway]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
EOF
(cd "$certs/ca" && : > index.txt && echo 01 > serial &&
  openssl req -new -newkey rsa:2048 -nodes -keyout e.key -out e.csr -subj "/CN=QPL expired signer" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null &&
  openssl ca -batch -config ca.cnf -selfsign -keyfile e.key -in e.csr -out e.pem \
    -startdate 20200101000000Z -enddate 20200201000000Z >/dev/null 2>&1 &&
  openssl pkcs12 -export -in e.pem -inkey e.key -out ../expired.p12 -passout "file:../good.pass") ||
  { echo "openssl could not make the expired certificate"; exit 1; }
head -c 1000 "$certs/good.p12" > "$certs/corrupt.p12"

# Whether the output holds the text, reading across the line breaks CMake puts
# into long messages.
said() { tr -s ' \n' '  ' < "$work/output.log" | grep -qF -- "$(tr -s ' ' <<<"$1")"; }
configure() { cmake --preset release -S "$src" -B "$build" -DQPL_SIGN_TIMESTAMP_URL= "$@" >>"$work/output.log" 2>&1; }
product() { cmake --build "$build" -j2 --target QPLInstaller >>"$work/output.log" 2>&1; }

# The signed build must differ from the unsigned one by the signature alone.
cp "$builds/second.exe" "$work/unsigned.exe"

cases=(
  # name | certificate file | password file | what the message must say
  "missing certificate file|$certs/none.p12|$certs/good.pass|the certificate file QPL_SIGN_PKCS12 \"$certs/none.p12\" does not exist"
  "wrong password|$certs/good.p12|$certs/wrong.pass|wrong password for \"$certs/good.p12\""
  "no code-signing usage|$certs/noeku.p12|$certs/good.pass|the certificate \"CN = QPL noeku signer\" in \"$certs/noeku.p12\" lacks the code-signing extended key usage"
  "expired certificate|$certs/expired.p12|$certs/good.pass|the certificate \"CN = QPL expired signer\" in \"$certs/expired.p12\" expired on Feb  1 00:00:00 2020 GMT"
  "corrupt PKCS#12 file|$certs/corrupt.p12|$certs/good.pass|the certificate file \"$certs/corrupt.p12\" is not a PKCS#12 file"
  "empty password file|$certs/good.p12|$certs/empty.pass|the password file QPL_SIGN_PASSWORD_FILE \"$certs/empty.pass\" is empty"
  "unreadable password file|$certs/good.p12|$certs/ca|the password file QPL_SIGN_PASSWORD_FILE \"$certs/ca\" cannot be read"
  "missing password file|$certs/good.p12|$certs/none.pass|the password file QPL_SIGN_PASSWORD_FILE \"$certs/none.pass\" does not exist"
  "password file alone|||QPL_SIGN_PKCS12 and QPL_SIGN_PASSWORD_FILE are needed together"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name p12 pass expected <<<"$case"
  [ "$name" = "password file alone" ] && pass=$certs/good.pass
  : > "$work/output.log"
  if configure "-DQPL_SIGN_PKCS12=$p12" "-DQPL_SIGN_PASSWORD_FILE=$pass" && product; then
    problem "$name: the build went on"
  fi
  said "$expected" || { problem "$name: no message \"$expected\""; cat "$work/output.log"; }
  [ -e "$build/QPLInstaller.exe" ] && problem "$name: QPLInstaller.exe was left in the build folder"
done

# The signed build. The password file is a copy, changed below.
cp "$certs/good.pass" "$certs/build.pass"
: > "$work/output.log"
if ! configure "-DQPL_SIGN_PKCS12=$certs/good.p12" "-DQPL_SIGN_PASSWORD_FILE=$certs/build.pass" || ! product; then
  echo "the signed build failed:"; tail -n 30 "$work/output.log"; exit 1
fi
exe="$build/QPLInstaller.exe"
cp "$exe" "$work/signed.exe"
leaf=$(openssl x509 -in "$certs/good.pem" -outform DER | sha256sum | cut -d' ' -f1)
osslsigncode verify -in "$exe" -CAfile "$certs/good.pem" -ignore-cdp -require-leaf-hash "sha256:$leaf" >"$work/verify.log" 2>&1 ||
  { problem "the signature does not verify against the certificate"; cat "$work/verify.log"; }
"$src/tests/build/exe-layout-test.sh" "$exe" || problem "the signed image fails the layout check"
osslsigncode remove-signature -in "$exe" -out "$work/stripped.exe" >/dev/null 2>&1 &&
  cmp -s "$work/stripped.exe" "$work/unsigned.exe" || problem "the signed image differs from the unsigned one beyond its signature"
expected_time=$(TZ=UTC LC_ALL=C date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
stamp=$(TZ=UTC LC_ALL=C x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
[ "$stamp" = "$expected_time" ] || problem "the image's time stamp is \"$stamp\", not SOURCE_DATE_EPOCH's \"$expected_time\""
grep -rlF "$password" "$build/CMakeCache.txt" "$build/build.ninja" "$work/output.log" && problem "the password was written where it was found above"

# Signing again at build time, when the password has changed since the build
# was configured: the build fails, naming it, and removes the executable.
printf 'changed since\n' > "$certs/build.pass"
: > "$work/output.log"
product && problem "a build whose signing failed went on"
said "wrong password for \"$certs/good.p12\"" || { problem "no wrong-password message at build time"; cat "$work/output.log"; }
[ -e "$exe" ] && problem "an unsigned QPLInstaller.exe was left after signing failed at build time"

# The password file as a Windows editor may leave it: CR LF line endings and a
# second line. The certificate check and the signer both take the first line
# without its ending, so the build signs.
printf '%s\r\nsecond line\r\n' "$password" > "$certs/build.pass"
: > "$work/output.log"
product || { problem "a password file with CR LF and a second line was refused"; tail -n 20 "$work/output.log"; }
[ -e "$exe" ] || problem "no signed QPLInstaller.exe from a password file with CR LF and a second line"

# The signed program installs the runtime under Wine.
"$src/scripts/run-windows-case" --keep --root "$wine_root" "$work/signed.exe" /install productid=Manual /quiet \
  >"$work/wine.log" 2>&1
wine_status=$?
prefix=$(sed -n 's/^run-windows-case: exit [0-9]*, changed files kept at \(.*\) (at most [0-9]* MB)$/\1/p' "$work/wine.log")
[ "$wine_status" -eq 0 ] || { problem "the signed program ended with $wine_status under Wine"; tail -n 20 "$work/wine.log"; }
[ -n "$prefix" ] && [ -f "$prefix/drive_c/Program Files (x86)/Quorvel/QPL/MainService.dll" ] ||
  problem "the runtime is not installed after the signed program ran"
[ -n "$prefix" ] && rm -rf "$prefix"

[ $status -eq 0 ] && echo "signed, verified, laid out and installed; every bad input stopped the build" && rm -rf "$work"
exit $status
