#!/usr/bin/env bash
# The product as Windows loads it: GUI subsystem, 4096-byte file alignment (so
# the carried package is mapped lazily) and static imports of Windows' KnownDLLs
# only, which Windows takes from System32 whatever folder the program runs from.
# msi.dll is not a KnownDLL: it is loaded from System32 at run time and must
# never be imported, or Windows would look for it beside the program first.
set -uo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe") || { echo "objdump failed on $exe"; exit 1; }
status=0
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$dump" || { echo "not a Windows GUI subsystem image"; status=1; }
grep -qE '^FileAlignment[[:space:]]+00001000' <<<"$dump" || { echo "file alignment is not 4096"; status=1; }
grep -qE '^SectionAlignment[[:space:]]+00001000' <<<"$dump" || { echo "section alignment is not 4096"; status=1; }
allowed='^(ADVAPI32|KERNEL32|msvcrt|ole32|SHELL32|USER32)\.dll$'
while read -r dll; do
  if ! grep -qE "$allowed" <<<"$dll"; then
    echo "imports a DLL that is not on the allowed list of KnownDLLs: $dll"
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
[ $status -eq 0 ] && echo "image layout ok: $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
exit $status
