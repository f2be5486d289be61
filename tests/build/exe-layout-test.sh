#!/usr/bin/env bash
# The product as Windows loads it: GUI subsystem, 4096-byte file alignment (so
# the carried package is mapped lazily) and static imports of Windows' KnownDLLs
# and ntdll.dll only (the system maps ntdll into every process before it
# resolves any import), which Windows takes from System32 whatever folder the
# program runs from.
# msi.dll is not a KnownDLL: it is loaded from System32 at run time and must
# never be imported, or Windows would look for it beside the program first.
# An image whose import table yields no DLL at all is refused too: every
# program imports KERNEL32.dll, so none read means the table was not read.
#
# Each run first shows that the check refuses the image's own headers with one
# fault planted in each (no import, msi.dll imported, console subsystem,
# 512-byte alignments): a check that cannot see its fault would pass anything.
# Usage: exe-layout-test.sh <QPLInstaller.exe>
set -uo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe") || { echo "objdump failed on $exe"; exit 1; }

imported_dlls() { sed -n 's/^[[:space:]]*DLL Name: //p'; }

# Reads objdump's headers of an image on standard input; prints one line per
# fault found, nothing when the layout holds.
layout_faults() {
  local headers dlls dll
  headers=$(cat)
  grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers" || echo "not a Windows GUI subsystem image"
  grep -qE '^FileAlignment[[:space:]]+00001000' <<<"$headers" || echo "file alignment is not 4096"
  grep -qE '^SectionAlignment[[:space:]]+00001000' <<<"$headers" || echo "section alignment is not 4096"
  dlls=$(imported_dlls <<<"$headers")
  [[ -n $dlls ]] || echo "no imported DLL was read from the import table"
  while read -r dll; do
    [[ -n $dll ]] || continue
    grep -qE '^(ADVAPI32|KERNEL32|msvcrt|ntdll|ole32|SHELL32|USER32)\.dll$' <<<"$dll" ||
      echo "imports a DLL that is not on the allowed list of KnownDLLs: $dll"
  done <<<"$dlls"
}

# The control: each fault (name|sed script over the headers|the words of its
# refusal) planted in a copy of this image's headers.
planted=(
  'no import|/DLL Name:/d|no imported DLL was read'
  'msi.dll imported|0,/^\([[:space:]]*\)DLL Name: .*/s//&\n\1DLL Name: msi.dll/|not on the allowed list of KnownDLLs: msi.dll'
  'console subsystem|s/^\(Subsystem[[:space:]]*\)00000002/\100000003/|not a Windows GUI subsystem image'
  '512-byte file alignment|s/^\(FileAlignment[[:space:]]*\)00001000/\100000200/|file alignment is not 4096'
  '512-byte section alignment|s/^\(SectionAlignment[[:space:]]*\)00001000/\100000200/|section alignment is not 4096'
)
status=0
for fault in "${planted[@]}"; do
  IFS='|' read -r name script needle <<<"$fault"
  spoiled=$(sed "$script" <<<"$dump")
  if [[ $spoiled == "$dump" ]]; then
    echo "the fault \"$name\" could not be planted in the headers of $exe"
    status=1
  elif ! grep -qF -- "$needle" <<<"$(layout_faults <<<"$spoiled")"; then
    echo "the fault \"$name\" planted in the headers of $exe was not refused: the check cannot fail"
    status=1
  fi
done

faults=$(layout_faults <<<"$dump")
if [[ -n $faults ]]; then
  echo "$faults"
  status=1
fi
[[ $status -eq 0 ]] && echo "image layout ok: $(imported_dlls <<<"$dump" | tr '\n' ' ')(${#planted[@]} planted faults refused)"
exit $status
