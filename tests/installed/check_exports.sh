#!/usr/bin/env bash
# The installed libtalvec.so exports exactly the sixteen plain C names and the
# sixteen C++ names, nothing else.
set -euo pipefail
lib=$PREFIX/lib/libtalvec.so
[ -f "$lib" ] || lib=$(ls "$PREFIX"/lib*/libtalvec.so | head -n 1)
[ -f "$PREFIX/include/talvec/talvec.h" ] || { echo "header not installed"; exit 1; }
names="getVersion setDSP StartUp setLptPort setComPort ResetDsk ResetAndOpenHPI LoadCOFF Run
ResetAndRunCOFF getHPI_BaseAddress GetSymbolValue Write WriteFloat Read ReadFloat"
nm -D --defined-only "$lib" | awk '{print $3}' | sort > exported.txt
expected_c=$(for n in $names; do echo "TALVEC_$n"; done | sort)
got_c=$(grep -v '^_Z' exported.txt || true)
if [ "$got_c" != "$expected_c" ]; then
  echo "C names differ:"; diff <(echo "$expected_c") <(echo "$got_c"); exit 1
fi
# The C++ names, demangled, with the enumeration types in their signatures.
got_cpp=$(grep '^_Z' exported.txt | c++filt | sort)
expected_cpp=$(sort <<'LIST'
TALVEC_GetSymbolValue(char const*, unsigned int*)
TALVEC_LoadCOFF(char const*)
TALVEC_Read(unsigned int, unsigned int, unsigned int*)
TALVEC_ReadFloat(unsigned int, unsigned int, float*)
TALVEC_ResetAndOpenHPI()
TALVEC_ResetAndRunCOFF(char const*, bool)
TALVEC_ResetDsk()
TALVEC_Run()
TALVEC_StartUp()
TALVEC_Write(unsigned int, unsigned int, unsigned int*)
TALVEC_WriteFloat(unsigned int, unsigned int, float*)
TALVEC_getHPI_BaseAddress()
TALVEC_getVersion()
TALVEC_setComPort(ComPortNumbers, ComSpeeds)
TALVEC_setDSP(DSP_VERSION)
TALVEC_setLptPort(PrinterPortNumbers, PrinterPortModes)
LIST
)
if [ "$got_cpp" != "$expected_cpp" ]; then
  echo "C++ names differ:"; diff <(echo "$expected_cpp") <(echo "$got_cpp"); exit 1
fi
echo "exports: 16 C names and 16 C++ names, nothing else"

# The float names are second names of the same entry points.
addr() { nm -D --defined-only "$lib" | awk -v n="$1" '$3 == n {print $1}'; }
for pair in "TALVEC_Write TALVEC_WriteFloat" "TALVEC_Read TALVEC_ReadFloat" \
            "_Z12TALVEC_WritejjPj _Z17TALVEC_WriteFloatjjPf" \
            "_Z11TALVEC_ReadjjPj _Z16TALVEC_ReadFloatjjPf"; do
  set -- $pair
  [ -n "$(addr "$1")" ] && [ "$(addr "$1")" = "$(addr "$2")" ] || {
    echo "$2 is not the entry point of $1"; exit 1; }
done
echo "float names: the same entry points as TALVEC_Write and TALVEC_Read"
