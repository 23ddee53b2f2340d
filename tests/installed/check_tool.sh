#!/usr/bin/env bash
# The installed talvec tool on the simulated boards: real TI-linked programs
# with nothing but the file, reads by symbol, a write read back, --verify
# against a good and a flawed board, --json, bad files, usage errors, and
# the packet and port traces.
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
talvec=$PREFIX/bin/talvec
samples=$SOURCE_DIR/../../../shared/coff-samples
if [ ! -f "$samples/lab1.out" ]; then
  echo "SKIP: no COFF samples at $samples"
  exit 0
fi
lab1=$samples/lab1.out

# expect STATUS TEXT CMD...: CMD exits with STATUS and says TEXT on stderr.
expect() {
  local want=$1 text=$2 got=0
  shift 2
  "$@" > out.txt 2> err.txt || got=$?
  if [ "$got" != "$want" ] || ! grep -qF -- "$text" err.txt; then
    echo "FAIL: $* gave $got (want $want), stderr:"; cat err.txt
    exit 1
  fi
}

# Every real program runs with no option but the file, on every variant.
for v in 0 1 2 3 4 5; do
  for f in "$samples"/*.out; do
    "$talvec" run -q --variant "$v" "$f" > out.txt 2> err.txt
    test ! -s err.txt
  done
  # A read by symbol (lab1.out leaves 300 in _z), a write read back,
  # --verify passing, the board let run and its switches pressed.
  # (The serial board keeps the wall clock: it gets more time, as a busy
  # machine may run its core late.)
  case $v in 3 | 5) wait=1000 ;; *) wait=20 ;; esac
  "$talvec" run -q --variant "$v" --verify "$lab1" --dip 5 --wait "$wait" --read _z \
    --write _z=0x12345678,7 --read _z:2 > out.txt
  printf '0x000010F0  0000012C  <_z>\n0x000010F0  12345678 00000007  <_z>\n' | diff - out.txt
  # dotp4.out prints its result through the run-time's console output.
  "$talvec" run -q --variant "$v" "$samples/dotp4.out" --wait "$wait" > out.txt
  printf 'result = 40 (decimal) \n' | diff - out.txt
  # --verify failing against a word the board keeps wrong.
  expect 1 "section .text differs at 0x00001000: expected 02FFFFA8, read 02FFFFA9" \
    "$talvec" run --variant "$v" --verify --sim-corrupt 0x1000 "$lab1"
done
# Every port mode, by the option's first row and its last.
for m in spp byte epp epp-nopoll epp16; do
  "$talvec" run -q --variant 1 --mode "$m" "$lab1" --read _z | grep -q '^0x000010F0  0000012C'
done
echo "real programs on variants 0-5; symbol reads, write read back, verify, console, modes"

# What the tool writes, read back: JSON flattened to path=value lines, the
# dump's signals and strobes.
c++ $HOST_CFLAGS -std=c++20 -Wall -Wextra -Werror "$SOURCE_DIR/tool_output_check.cpp" -o check
has() { grep -qxF -- "$1" "$2" || { echo "FAIL: no '$1' in $2:"; cat "$2"; exit 1; }; }

# One JSON object with the run.
"$talvec" run --json --variant 2 "$lab1" --read _z --sym _main --write 0x80000000=5 > run.json
./check json run.json > run.txt
for line in ok=true error=null board.variant=2 'board.kind="simulated"' entryPoint=3968 \
            hpiBlock=null 'sectionsWritten.0.name=".text"' 'sectionsWritten.1.name=".cinit"' \
            'sectionsWritten.2.name="vectors"' sectionsWritten.2.size=32 \
            'actions.0.action="read"' actions.0.address=4336 'actions.1.action="sym"' \
            'actions.1.name="_main"' actions.1.value=4160 'actions.2.action="write"' \
            actions.2.address=2147483648; do
  has "$line" run.txt
done
grep -q '^actions\.0\.words\.0=[0-9]*$' run.txt
! grep -q '^actions\.3' run.txt
grep -q '^symbolsRecorded=[1-9]' run.txt
# A failed run is one object too, with the mismatch in it.
"$talvec" run --json --verify --sim-corrupt 0x1000 "$lab1" > fail.json 2> /dev/null && exit 1
./check json fail.json > fail.txt
for line in ok=false verify.address=4096 verify.expected=50331560 verify.read=50331561; do
  has "$line" fail.txt
done
grep -q '^error=".*differs at 0x00001000' fail.txt
# With --json the program's console output goes to standard error.
"$talvec" run --json "$samples/dotp4.out" > console.json 2> console.err
./check json console.json | grep -qx ok=true
grep -qx 'result = 40 (decimal) ' console.err
# The checker itself refuses what is not JSON.
printf '{"a": 1} x' > bad.json
! ./check json bad.json > /dev/null 2>&1
echo "--json: one object, parsed"

# A script of actions from standard input, in order with the others; the
# summary line of the load when standard error is not a terminal.
printf '# a comment\nwrite _z=41  # after an action too\n--read _z\n' \
  | "$talvec" run --variant 4 "$lab1" --script - --write _z=0x2A --read _z > out.txt
grep -c '^0x000010F0  ' out.txt | grep -qx 2
grep '^0x000010F0  ' out.txt | diff <(printf '0x000010F0  00000029  <_z>\n0x000010F0  0000002A  <_z>\n') -
grep -q '^loaded     1764 bytes in 3 sections in ' out.txt
echo "--script -: actions in order; the load's summary line"

# Bad files: what is wrong and where, exit status 1.
head -c 20000 "$lab1" > strings-cut.out
head -c 18000 "$lab1" > symbols-cut.out
head -c 2000 "$lab1" > data-cut.out
head -c 600 "$lab1" > headers-cut.out
mkfifo fifo.out
for cmd in coff run; do
  expect 1 "symbol table cut short: entry 31 of 141" "$talvec" $cmd symbols-cut.out
  expect 1 "section .text: its 1664 bytes of data at 0x356 run past the end" \
    "$talvec" $cmd data-cut.out
  expect 1 "16 sections, but the file ends after 11 section headers" "$talvec" $cmd headers-cut.out
  expect 1 "fifo.out: a FIFO, not a regular file" timeout 10 "$talvec" $cmd fifo.out
  expect 1 "/dev/zero: a device, not a regular file" timeout 10 "$talvec" $cmd /dev/zero
done
expect 1 "string table cut short" "$talvec" coff strings-cut.out
# The load succeeds all the same: a warning, exit status 0.
expect 0 "warning: strings-cut.out: string table cut short" "$talvec" run strings-cut.out
echo "cut files, a FIFO and /dev/zero: reasons and exit status 1"

# Usage errors: exit status 2.
for args in "--read 0x100000000" "--read -1" "--read 0x3001:2" "--read _nothere" \
            "--write _z" "--variant 6" "--variant 5 --mode epp" "--baud 115200" \
            "--variant 3 --port 0x378" "--com 2" "--bogus" "--hpi --no-hpi" \
            "--variant 0 --trace-packets p.txt" "--hardware --dip 1" "--wait -1" "--dip 0x10"; do
  # shellcheck disable=SC2086
  expect 2 "talvec:" "$talvec" run $args "$lab1"
done
expect 2 "exactly one FILE" "$talvec" run
expect 2 "unknown command" "$talvec" load "$lab1"
expect 1 "defines neither _HPI_Block nor HPI_Link" "$talvec" run --hpi "$lab1"
# Into a file: grep -q leaves a pipe at its first match, and a tool whose
# output cannot all be written exits 1.
"$talvec" --help > help.txt
grep -q "Exit status: 0 success, 1 board or load failure" help.txt
"$talvec" --version | grep -q "^talvec "
echo "usage errors: exit status 2"

# talvec-simboard's options go through the same parser.
simboard=$PREFIX/bin/talvec-simboard
expect 2 "talvec-simboard: --variant: bad value: 9" "$simboard" --variant 9
expect 2 "talvec-simboard: --dip: bad value: 16" "$simboard" --dip 16
expect 2 "talvec-simboard: unknown option '--bogus'" "$simboard" --bogus
expect 2 "talvec-simboard: --cut-to needs a value" "$simboard" --cut-to
expect 2 "talvec-simboard: unexpected argument: extra" "$simboard" extra
"$simboard" --help > help.txt
grep -q '^      --corrupt ADDR  *the memory keeps the word at ADDR wrong' help.txt
sed -n '/^Reply faults/,$p' help.txt | grep -q -- '--silence'
! sed -n '1,/^Reply faults/p' help.txt | grep -q -- '--silence'
echo "talvec-simboard: the shared parser's errors and help"

# Messages with context: the device path and the system's reason, the
# driver library and the loader's reason.
mkdir -p empty
expect 1 "COM1: is $WORK/empty/com1: No such file or directory" \
  env TALVEC_DEVICE_DIR=$WORK/empty "$talvec" run --hardware --variant 5 "$lab1"
expect 1 "the port driver library $WORK/none.so cannot be loaded: $WORK/none.so: cannot open" \
  env TALVEC_PORT_DRIVER=$WORK/none.so "$talvec" run --hardware "$lab1"
echo "messages name the device path and the driver library"

# Traces: decoded packets of one load, first the reset packet; a
# value-change dump that names its signals and changes on every strobe.
for v in 2 5; do
  "$talvec" run -q --variant "$v" --trace-packets packets.txt "$lab1"
  head -n 1 packets.txt | grep -qx "host>board RESET tag FF length 3 checks good"
  grep -q "^host>board WRITE address 0x00000A20 count 61 tag FF length 252 checks good$" packets.txt
  ! grep -q "checks bad" packets.txt
done
"$talvec" run -q --variant 2 --trace-port port.vcd --trace-packets packets.txt "$lab1"
./check vcd port.vcd > vcd.txt
for name in data status control ecr_mode strobe handshake epp_addr_strobe epp_data_strobe; do
  has "var $name" vcd.txt
done
# Every host byte of the packets is one strobe with the lines driven, and
# the strobe signal rises at each of them (and at each request for a reply).
sent=$(awk '/^host>board/ { for (i = 1; i < NF; ++i) if ($i == "length") n += $(i + 1) + 3 }
            END { print n }' packets.txt)
has "host_strobes=$sent" vcd.txt
rises=$(sed -n 's/^strobe_rises=//p' vcd.txt)
test "$rises" -gt "$sent"
echo "traces: packets from the reset packet on; the VCD's strobes match the bytes sent"

# JSON that a strict parser takes: a float view's NaN and infinities as
# null with their text beside them, a file name that is not UTF-8 (its bytes
# escaped so that they can be recovered), a usage error.
if command -v python3 > /dev/null; then
  strict() {
    python3 -c '
import json, sys
def refuse(word): raise SystemExit("not JSON: " + word)
value = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"), parse_constant=refuse)
print(eval(sys.argv[2], {"v": value}))' "$@"
  }
  "$talvec" run --json --float "$lab1" --write _z=nan,-inf,1.5 --read _z:3 > nan.json
  test "$(strict nan.json 'v["actions"][1]["words"], v["actions"][1]["texts"]')" = \
    "([None, None, 1.5], ['nan', '-inf', '1.5'])"
  # The strict parser refuses what the tool used to print.
  printf '{"words": [nan]}' > old.json
  ! strict old.json 'v' > /dev/null 2>&1
  cp "$lab1" "$(printf 'lab\351.out')"
  "$talvec" run --json "$(printf 'lab\351.out')" --read _z > latin1.json
  test "$(strict latin1.json 'v["program"].encode("utf-8", "surrogateescape")')" = "b'lab\\xe9.out'"
  "$talvec" run --json --bogus "$lab1" > usage.json 2> /dev/null && exit 1
  test "$(strict usage.json 'v["ok"], v["usageError"], v["error"]')" = \
    "(False, True, \"unknown option '--bogus'\")"
  echo "--json: valid for NaN, infinities, non-UTF-8 names and usage errors (strict parser)"
else
  echo "SKIP: no python3 for the strict JSON checks"
fi

# A trace file that cannot be written fails the run on every variant, before
# the board is touched.
for v in 0 1 2 3 4 5; do
  case $v in 0 | 1) opt=--trace-port ;; *) opt=--trace-packets ;; esac
  expect 1 "$opt: cannot write $WORK/none/t: No such file or directory" \
    "$talvec" run --variant "$v" "$opt" "$WORK/none/t" "$lab1"
  ! grep -q board out.txt
done
# A bad file is found before the board is touched, with what the file
# check knows, whatever the actions; an ELF file is named as one.
expect 1 "gives 16 sections, but the file ends after 11 section headers (at byte 0x258)" \
  "$talvec" run headers-cut.out --read _z
! grep -q board out.txt
expect 1 "an ELF file, not a TI COFF file" "$talvec" run "$talvec" --sym _main
echo "unwritable traces and bad files fail before the board"

# -q keeps what was asked for; --script's reasons; --dip after another
# action on a serial board is a usage error.
"$talvec" run -q "$lab1" --sym _z > out.txt
printf '_z         0x000010F0\n' | diff - out.txt
mkdir -p adir
expect 2 "--script: adir is a directory, not a script" "$talvec" run "$lab1" --script adir
expect 2 "--script: cannot read nothere.txt: No such file or directory" \
  "$talvec" run "$lab1" --script nothere.txt
expect 2 "give --dip before any other action" "$talvec" run --variant 5 "$lab1" --read _z --dip 1
! grep -q board out.txt
echo "-q with --sym, --script reasons, --dip order on a serial board"

# Output that cannot be written is a failure.
# (dotp4.out: only the program's console output, relayed from the serial
# board's process or written by the in-process one.)
for args in "run $lab1 --read _z" "run --json $lab1" "run -q $lab1 --read _z" "--help" \
            "run -q --variant 5 $samples/dotp4.out --wait 1000" \
            "run -q --variant 0 $samples/dotp4.out --wait 20"; do
  # shellcheck disable=SC2086
  "$talvec" $args > /dev/full 2> err.txt && { echo "FAIL: $args > /dev/full exits 0"; exit 1; }
  grep -q "could not be written" err.txt
done
echo "output to /dev/full: exit status 1"

# Views, the symbol on the line, memory to and from files, near misses.
"$talvec" run -q "$lab1" --write _z=0xFFFE012C,-5 --read _z:2/i16 --read _z:2/dec \
  --read _z/u8 --dump _z:2 z.bin --load z.bin@0x80000000 --read 0x80000000:2 > out.txt
printf '%s\n' '0x000010F0     300     -2     -5     -1  <_z>' \
  '0x000010F0      -130772          -5  <_z>' '0x000010F0   44   1 254 255  <_z>' \
  '0x80000000  FFFE012C FFFFFFFB' | diff - out.txt
test "$(od -An -tx1 z.bin | tr -s ' ')" = " 2c 01 fe ff fb ff ff ff"
expect 2 "no symbol 'z'; did you mean '_z'?" "$talvec" run "$lab1" --read z
expect 2 "unknown option '--varient' (did you mean --variant?)" "$talvec" run --varient 2 "$lab1"
expect 1 "--load nothere.bin@_z: nothere.bin: No such file or directory" \
  "$talvec" run "$lab1" --load nothere.bin@_z
echo "read views, symbol names, --dump/--load, did you mean"

# -V, -v, help per command, the manual page from the same table.
"$talvec" -V | grep -q "^talvec "
"$talvec" run -V | grep -q "^talvec "
"$talvec" run -v "$lab1" > /dev/null 2> err.txt
for step in "check the file" "prepare the board" "bring up" load start "do the actions"; do
  grep -qx "talvec: step: $step" err.txt
done
"$talvec" run -vv --variant 2 "$lab1" --read _z > /dev/null 2> err.txt
grep -qx "host>board RESET tag FF length 3 checks good" err.txt
grep -qx "talvec: read 1 words at 0x000010F0: done" err.txt
# Each packet as it passes: the read's request comes before the step after it.
"$talvec" run -vv --variant 5 "$lab1" --read _z > /dev/null 2> err.txt
grep -n "" err.txt | grep -m1 "host>board READ address 0x000010F0" | cut -d: -f1 > at.txt
test "$(cat at.txt)" -lt "$(grep -n "talvec: read 1 words at 0x000010F0" err.txt | cut -d: -f1)"
"$talvec" run --help > help.txt
grep -q "^usage: talvec run" help.txt
! grep -q "^coff:" help.txt
"$talvec" coff --help | grep -q "^usage: talvec coff"
man=$PREFIX/share/man/man1/talvec.1
test -f "$man"
for option in $(grep -o -- '--[a-z-]*' help.txt | sort -u); do
  grep -qF -- "\\fB$(printf '%s' "$option" | sed 's/-/\\-/g')\\fR" "$man" ||
    { echo "FAIL: $option not in $man"; exit 1; }
done
echo "-V, -v, -vv, help per command, the manual page"

# --device: a serial board named by its device, no device folder.
"$simboard" --variant 5 --exit-after-idle 10 > board.txt &
board=$!
for _ in $(seq 100); do [ -s board.txt ] && break; sleep 0.05; done
line=$(head -n 1 board.txt)
"$talvec" run -q --variant 5 --device "$line" "$lab1" --read _z > out.txt
printf '0x000010F0  0000012C  <_z>\n' | diff - out.txt
kill "$board"; wait "$board" 2> /dev/null || true
expect 1 "--device $WORK/none: No such file or directory" \
  "$talvec" run --variant 5 --device "$WORK/none" "$lab1"
echo "--device: a serial line by its path"

# --device rfc2217://HOST:PORT: the board served over TCP; once it is gone,
# the same failure as a local port's, with the network's reason.
"$simboard" --variant 5 --listen 127.0.0.1:0 --exit-after-idle 10 > board.txt &
board=$!
for _ in $(seq 100); do [ -s board.txt ] && break; sleep 0.05; done
url=$(head -n 1 board.txt)
"$talvec" run -q --variant 5 --device "$url" "$lab1" --read _z > out.txt
printf '0x000010F0  0000012C  <_z>\n' | diff - out.txt
kill "$board"; wait "$board" 2> /dev/null || true
expect 1 "the board did not come up: COM1: is $url: cannot connect: Connection refused" \
  "$talvec" run --variant 5 --device "$url" "$lab1"
expect 2 "--device $url: a network port carries only variants 3 and 5" \
  "$talvec" run --variant 4 --device "$url" "$lab1"
echo "--device: a network port by its URL"

# A progress line on a terminal during a long wait (standard error), not
# with -q.
if command -v script > /dev/null; then
  script -qec "$talvec run --variant 5 $lab1 --wait 1500" /dev/null > tty.txt
  grep -q "waiting \[" tty.txt
  script -qec "$talvec run -q --variant 5 $lab1 --wait 1500" /dev/null > tty.txt
  ! grep -q "waiting \[" tty.txt
  echo "progress line on a terminal"
else
  echo "SKIP: no script(1) for the terminal's progress line"
fi

# The port trace's first values and time unit.
"$talvec" run -q --variant 0 --trace-port spp.vcd "$lab1"
./check vcd spp.vcd > vcd.txt
has "timescale=1 ns" vcd.txt
has "dumpvars=8 of 8" vcd.txt
echo "VCD: initial values and an honest timescale"

# SIGKILL: the serial board's process ends with the tool, and the device
# folder goes too.
mkdir -p killed
TMPDIR=$WORK/killed "$talvec" run --variant 5 "$lab1" --wait 5000 > /dev/null 2>&1 &
pid=$!
child=
for _ in $(seq 100); do
  child=$(pgrep -P "$pid" -x talvec-simboard || true)
  [ -n "$child" ] && [ -n "$(ls killed)" ] && [ -n "$(ls killed/*)" ] && break
  sleep 0.05
done
test -n "$child"
test -n "$(ls killed)"
kill -KILL "$pid"
wait "$pid" 2> /dev/null || true
sleep 1
! kill -0 "$child" 2> /dev/null
test -z "$(ls killed)"
echo "SIGKILL: no board process and no device folder a second later"

# SIGTERM: the device folder and the serial board's process go, whatever
# the length of TMPDIR (here a short one and one of over 300 characters).
long=$WORK/tmp/$(printf 'd%.0s' $(seq 150))/$(printf 'e%.0s' $(seq 150))
for tmp in "$WORK/tmp" "$long"; do
  mkdir -p "$tmp"
  TMPDIR=$tmp "$talvec" run --variant 5 "$lab1" --wait 5000 > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    child=$(pgrep -P "$pid" -x talvec-simboard || true)
    [ -n "$child" ] && [ -n "$(ls "$tmp")" ] && [ -n "$(ls "$tmp"/*)" ] && break
    sleep 0.05
  done
  test -n "$(ls "$tmp")"
  kill -TERM "$pid"
  wait "$pid" || true
  for _ in $(seq 20); do kill -0 "$child" 2> /dev/null || break; sleep 0.05; done
  ! kill -0 "$child" 2> /dev/null
  test -z "$(ls "$tmp" | grep talvec-devices || true)"
done
echo "SIGTERM: device folder and talvec-simboard removed, whatever TMPDIR's length"
