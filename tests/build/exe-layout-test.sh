#!/usr/bin/env bash
# The product as Windows loads it: GUI subsystem, 4096-byte file alignment (so
# the carried package is mapped lazily) and imports of Windows' own DLLs only.
set -uo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe") || { echo "objdump failed on $exe"; exit 1; }
status=0
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$dump" || { echo "not a Windows GUI subsystem image"; status=1; }
grep -qE '^FileAlignment[[:space:]]+00001000' <<<"$dump" || { echo "file alignment is not 4096"; status=1; }
grep -qE '^SectionAlignment[[:space:]]+00001000' <<<"$dump" || { echo "section alignment is not 4096"; status=1; }
allowed='^(ADVAPI32|KERNEL32|msvcrt|ole32|OLE32|SHELL32|USER32|msi|MSI|api-ms-win-crt-[a-z0-9-]+)\.dll$'
while read -r dll; do
  if ! grep -qiE "$allowed" <<<"$dll"; then
    echo "imports a DLL that is not part of Windows: $dll"
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
grep -qi 'DLL Name: msi.dll' <<<"$dump" || { echo "does not import msi.dll: the Windows Installer engine runs in-process"; status=1; }
[ $status -eq 0 ] && echo "image layout ok: $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
exit $status
