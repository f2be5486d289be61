#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent, and
# quick when everything is present: apt runs only for what is missing.
set -euo pipefail
packages=(
  make cmake ninja-build g++ python3
  googletest
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64
  wine wine64
  wixl msitools
  osslsigncode openssl
  mmdebstrap bubblewrap
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
