#!/usr/bin/env bash
# Builds a stand-in runtime package of full size (about 256.8 MB): the
# stand-in's WiX source with one more component, a payload of random
# (incompressible) bytes. A real Windows Installer package that passes the
# build's package check, so a product can carry it. Built by the target
# qpl_bench_large_package (cmake/Bench.cmake), which gives the carried version
# and the codes.
# usage: make-large-package.sh <work dir> <output.msi> <version> <product code> <upgrade code>
set -euo pipefail
work=$(realpath -m "$1") out=$(realpath -m "$2") version=$3 product_code=$4 upgrade_code=$5
root=$(cd "$(dirname "$0")/.." && pwd)
# Random bytes do not compress: the cabinet adds about 0.85 %, which brings
# the package close to the carried size of 256,798,720 bytes.
payload_bytes=${QPL_BENCH_PAYLOAD_BYTES:-254630000}
rm -rf "$work"
mkdir -p "$work"
cp -a "$root/runtime/." "$work/"
head -c "$payload_bytes" /dev/urandom >"$work/payload/Bulk.bin"
python3 - "$work/QuorvelPlatform.wxs" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
component = '''            <Component Id="Bulk" Guid="AE417056-9FB2-4165-C2D8-40BF5E617285">
              <File Id="BulkFile" Source="payload/Bulk.bin" KeyPath="yes" />
            </Component>
          </Directory>'''
text = text.replace('          </Directory>', component, 1)
text = text.replace('<ComponentRef Id="MainService" />', '<ComponentRef Id="MainService" />\n      <ComponentRef Id="Bulk" />', 1)
open(path, 'w').write(text)
PY
"$root/scripts/build-runtime.sh" "$work" "$version" "$product_code" "$upgrade_code" "$out"
rm -rf "$work"
echo "large package built: $out ($(stat -c %s "$out") bytes)"
