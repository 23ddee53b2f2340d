#!/usr/bin/env bash
# The export table of a TALVEC_DLL.dll, checked from Linux:
#
#   check_exports.sh DLL ARCH        (ARCH: i686 or x86_64)
#
#   - the names are exactly those of exports-ARCH.txt: the sixteen plain C
#     names and the sixteen names Microsoft's compiler gives the header's
#     C++ declarations;
#   - llvm-undname reads the decorated names back as the declarations of
#     msvc-declarations.txt (the same for both widths);
#   - each decorated name is the entry point of its plain name, and the float
#     names are the entry points of TALVEC_Write and TALVEC_Read;
#   - only system DLLs are imported, and the DLL is of the width asked for.
# One line per check, "ok" or "FAIL"; exits non-zero on any failure.
set -uo pipefail
dll=$1
arch=$2
here=$(cd "$(dirname "$0")" && pwd)
objdump=$arch-w64-mingw32-objdump
undname=$(command -v llvm-undname-14 || command -v llvm-undname)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $arch: $what"
  else
    echo "FAIL $arch: $what"
    failed=1
  fi
}

"$objdump" -p "$dll" > "$work/dll.txt"
# "[Ordinal/Name Pointer] Table" lines are "[ordinal] name"; "Export
# Address Table" lines are "[ordinal] +base[...] RVA Export RVA".
sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/dll.txt" |
  sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' > "$work/names.txt"
sed -n '/^Export Address Table --/,/^$/p' "$work/dll.txt" |
  sed -n 's/^\s*\[ *\([0-9]*\)\] +base\[ *[0-9]*\] *\([0-9a-f]*\) Export RVA/\1 \2/p' \
  > "$work/rvas.txt"
awk '{print $2}' "$work/names.txt" | sort > "$work/exports.txt"
check "the export table is exactly exports-$arch.txt" \
  diff "$here/exports-$arch.txt" "$work/exports.txt"

grep '^?' "$work/exports.txt" | "$undname" 2>/dev/null | grep -v -e '^?' -e '^$' | sort \
  > "$work/declarations.txt"
check "the decorated names are the header's declarations" \
  diff "$here/msvc-declarations.txt" "$work/declarations.txt"

# name -> entry point
join <(sort -k1,1 "$work/names.txt") <(sort -k1,1 "$work/rvas.txt") |
  awk '{print $2, $3}' | sort > "$work/entries.txt"
entry() { awk -v n="$1" '$1 == n {print $2}' "$work/entries.txt"; }
same_entry() { [ -n "$(entry "$1")" ] && [ "$(entry "$1")" = "$(entry "$2")" ]; }
mismatched=0
while read -r decorated; do
  plain=${decorated#\?}
  plain=${plain%%@@*}
  same_entry "$decorated" "$plain" || { echo "     $decorated is not $plain"; mismatched=1; }
done < <(grep '^?' "$work/exports.txt")
check "each decorated name is the entry point of its plain name" test "$mismatched" -eq 0
check "TALVEC_WriteFloat and TALVEC_ReadFloat are TALVEC_Write and TALVEC_Read" \
  bash -c "$(declare -f entry same_entry); work=$work; same_entry TALVEC_WriteFloat TALVEC_Write &&
           same_entry TALVEC_ReadFloat TALVEC_Read"

sed -n 's/^\s*DLL Name: //p' "$work/dll.txt" | tr 'A-Z' 'a-z' | sort -u > "$work/imports.txt"
echo "     imports: $(tr '\n' ' ' < "$work/imports.txt")"
check "only system DLLs are imported (kernel32, user32, msvcrt)" \
  bash -c "! grep -vxE 'kernel32.dll|user32.dll|msvcrt.dll' '$work/imports.txt'"
format=pei-i386
[ "$arch" = x86_64 ] && format=pei-x86-64
check "a $format DLL" grep -q "file format $format" "$work/dll.txt"
exit "$failed"
