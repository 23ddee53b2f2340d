#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-compile TALVEC_DLL.dll with mingw-w64, check
# its exports and imports, and run the Windows host tests/windows/win_host.c
# against it under Wine, headless:
#   - the parallel link on the simulated board behind the port-driver
#     stand-in DLPORTIO.DLL (variants 0, 2 and 4, every port mode), the
#     driver binding without a driver and with an incomplete one, the error
#     boxes (read and closed by the host), unloading;
#   - the serial link (variants 3 and 5) over pseudo-terminals served by
#     talvec-simboard, at each speed, with the line speed checked from the
#     Linux side.
# Installs what is missing.  Ends with "windows: N passed, M failed" and
# exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)

# ---- packages ----
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
packages=(cmake make g++ g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
installed=$(date +%s)

# ---- builds ----
echo "== windows: TALVEC_DLL.dll =="
cmake --preset windows
cmake --build --preset windows
dll=$root/build/windows/TALVEC_DLL.dll

echo "== windows: host, port-driver stand-in =="
cmake -S tests/windows -B build/win-tests -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
cmake --build build/win-tests -j8

echo "== windows: demo program generator, serial board (native) =="
cmake -S . -B build/win-native -DCMAKE_BUILD_TYPE=Release -DTALVEC_BUILD_TESTS=OFF
cmake --build build/win-native -j8 --target talvec-make-demo-program talvec-simboard
built=$(date +%s)

# ---- tally ----
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    failed=$((failed + 1))
  fi
}
# Adds the ok/FAIL lines of one host run, and fails the run if the host
# ended badly without saying so.
tally_host() {  # tally_host OUTPUT_FILE EXIT_CODE
  local ok bad
  cat "$1"
  ok=$(grep -c '^ok ' "$1" || true)
  bad=$(grep -c '^FAIL' "$1" || true)
  passed=$((passed + ok))
  failed=$((failed + bad))
  if [ "$2" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "FAIL host exited with $2"
    failed=$((failed + 1))
  fi
}

work=$(mktemp -d /tmp/talvec-windows.XXXXXX)
boards=()
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  for pid in "${boards[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# ---- exports and imports ----
echo "== windows: exports =="
i686-w64-mingw32-objdump -p "$dll" > "$work/dll.txt"
sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/dll.txt" |
  sed -n 's/^\s*\[ *[0-9]*\] //p' | sort > "$work/exports.txt"
sort > "$work/expected.txt" <<'NAMES'
TALVEC_GetSymbolValue
TALVEC_LoadCOFF
TALVEC_Read
TALVEC_ReadFloat
TALVEC_ResetAndOpenHPI
TALVEC_ResetAndRunCOFF
TALVEC_ResetDsk
TALVEC_Run
TALVEC_StartUp
TALVEC_Write
TALVEC_WriteFloat
TALVEC_getHPI_BaseAddress
TALVEC_getVersion
TALVEC_setComPort
TALVEC_setDSP
TALVEC_setLptPort
_Z10TALVEC_Runv
_Z11TALVEC_ReadjjPj
_Z12TALVEC_WritejjPj
_Z13TALVEC_setDSP11DSP_VERSION
_Z14TALVEC_StartUpv
_Z15TALVEC_LoadCOFFPKc
_Z15TALVEC_ResetDskv
_Z16TALVEC_ReadFloatjjPf
_Z17TALVEC_WriteFloatjjPf
_Z17TALVEC_getVersionv
_Z17TALVEC_setComPort14ComPortNumbers9ComSpeeds
_Z17TALVEC_setLptPort18PrinterPortNumbers16PrinterPortModes
_Z21TALVEC_GetSymbolValuePKcPj
_Z22TALVEC_ResetAndOpenHPIv
_Z22TALVEC_ResetAndRunCOFFPKcb
_Z25TALVEC_getHPI_BaseAddressv
NAMES
check "TALVEC_DLL.dll exports exactly the sixteen plain and sixteen C++ names" \
  diff "$work/expected.txt" "$work/exports.txt"
sed -n 's/^\s*DLL Name: //p' "$work/dll.txt" | tr 'A-Z' 'a-z' | sort -u > "$work/imports.txt"
echo "imports: $(tr '\n' ' ' < "$work/imports.txt")"
check "TALVEC_DLL.dll imports only system DLLs (kernel32, user32, msvcrt)" \
  bash -c "! grep -vxE 'kernel32.dll|user32.dll|msvcrt.dll' '$work/imports.txt'"
check "TALVEC_DLL.dll is a 32-bit x86 DLL" grep -q 'file format pei-i386' "$work/dll.txt"

# ---- the demo program and the serial boards ----
"$root/build/win-native/examples/talvec-make-demo-program" "$work/demo.out"
simboard=$root/build/win-native/sim/simboard/talvec-simboard
start_board() {  # start_board VARIANT: the slave path on stdout
  "$simboard" --variant "$1" --exit-after-idle 120 > "$work/board$1.out" 2> "$work/board$1.err" &
  boards+=($!)
  for _ in $(seq 100); do
    test -s "$work/board$1.out" && break
    sleep 0.1
  done
}
start_board 3
start_board 5
slave3=$(head -n 1 "$work/board3.out")
slave5=$(head -n 1 "$work/board5.out")
test -c "$slave3" && test -c "$slave5"

# ---- a fresh headless Wine prefix ----
echo "== windows: Wine prefix =="
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's server outlives the programs that start it: every Wine command's
# output goes to a file, so that no server holds a pipe of the caller open.
timeout 120 wineboot -i > "$work/wineboot.log" 2>&1
: > "$work/lpt1"
# The null display driver: windows exist (message boxes run their modal
# loops, and the host reads and closes them) with nothing to show them on.
# No crash dialog.  The ports: "LPT1:" is a plain file (the parallel link
# only holds the device; transfers go through the port driver), "COM3:" and
# "COM1:" are the simulated boards' pseudo-terminals.
cat > "$work/setup.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="null"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"LPT1"="$work/lpt1"
"COM3"="$slave3"
"COM1"="$slave5"
REG
timeout 60 wine regedit /S "$work/setup.reg" >> "$work/wineboot.log" 2>&1
# Restart so that the desktop takes the null driver and the ports are mapped.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
# One server for all the runs below, until the clean-up stops it.
wineserver -p > "$work/wineserver.log" 2>&1
ready=$(date +%s)

winpath() { printf 'Z:%s' "${1//\//\\}"; }
host=$root/build/win-tests/win_host.exe
wdll=$(winpath "$dll")
wdemo=$(winpath "$work/demo.out")

echo "== windows: parallel link, driver binding, boxes =="
set +e
(cd "$work" && timeout 180 wine "$host" parallel "$wdll" \
    "$(winpath "$root/build/win-tests/nodriver")" "$(winpath "$root/build/win-tests/three")" \
    "$(winpath "$root/build/win-tests/sim")" "$wdemo") > "$work/parallel.txt" 2> "$work/parallel.err"
rc=$?
set -e
tally_host "$work/parallel.txt" "$rc"
check "parallel run: nothing on stderr" test ! -s "$work/parallel.err"
test -s "$work/parallel.err" && cat "$work/parallel.err"

echo "== windows: serial link =="
# Each speed differs from the one before, so the line speed read afterwards
# shows that this run set it.
for run in "3 3 1 921600" "3 3 0 115200" "3 3 2 460800" "3 3 -1 115200" "5 1 1 921600"; do
  read -r variant port speed baud <<< "$run"
  slave=$slave3
  [ "$variant" = 5 ] && slave=$slave5
  set +e
  (cd "$work" && timeout 120 wine "$host" serial "$wdll" "$variant" "$port" "$speed" "$wdemo" 2000) \
    > "$work/serial.txt" 2> "$work/serial.err"
  rc=$?
  set -e
  tally_host "$work/serial.txt" "$rc"
  check "variant $variant, COM$port:, speed $speed: the line runs at $baud baud" \
    test "$(stty -F "$slave" speed)" = "$baud"
  check "variant $variant, COM$port:, speed $speed: nothing on stderr" test ! -s "$work/serial.err"
  test -s "$work/serial.err" && cat "$work/serial.err"
done
done_at=$(date +%s)

echo "windows: install $((installed - start)) s, builds $((built - installed)) s," \
     "Wine prefix $((ready - built)) s, Wine runs $((done_at - ready)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
