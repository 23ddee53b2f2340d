#!/usr/bin/env bash
# The serial packet link of the installed library over real pseudo-terminals:
# variants 3 and 5 against talvec-simboard, "COMn:" resolved through
# TALVEC_DEVICE_DIR/com<n> (a symlink to the simulated board's slave side),
# a program loaded and run and a few thousand words written and read back at
# each of the three speeds; a device that is not a terminal; a second open
# of a port that a host holds.
set -euo pipefail
libdir=$(dirname "$(ls "$PREFIX"/lib*/libtalvec.so | head -n 1)")
simboard=$PREFIX/bin/talvec-simboard
test -x "$simboard"

boards=()
holder=
cleanup() {
  for pid in "${boards[@]}" $holder; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

mkdir -p dev
export TALVEC_DEVICE_DIR=$WORK/dev

# A minimal executable for the C6000: one .text section at 0x400 holding an
# idle loop, the entry point there, and "_HPI_Block" = 0x2000.
cc -std=c99 -Wall -Wextra -Werror "$SOURCE_DIR/make_idle_program.c" -o make_idle_program
./make_idle_program prog.out

build_host serial_host.c host

# Starts a simulated board of the variant on a new pseudo-terminal and links
# dev/com<port> to its slave.
start_board() {
  local variant=$1 port=$2
  "$simboard" --variant "$variant" --exit-after-idle 30 --verbose \
      > "board$variant.out" 2> "board$variant.err" &
  boards+=($!)
  for _ in $(seq 100); do
    test -s "board$variant.out" && break
    sleep 0.1
  done
  local slave
  slave=$(head -n 1 "board$variant.out")
  test -c "$slave"
  ln -sf "$slave" "dev/com$port"
}

for variant in 3 5; do
  start_board "$variant" "$variant"
  # Each speed differs from the one before, so the line's speed read back
  # from the terminal after each run is the one that run set.
  for run in "1 921600" "2 460800" "0 115200"; do
    read -r speed baud <<< "$run"
    ./host run "$variant" "$variant" "$speed" prog.out 3000 > out.txt 2> err.txt
    printf 'ResetAndRunCOFF 1\nHPI block 0x00002000\nround trip ok\n' | diff - out.txt
    test ! -s err.txt
    line=$(stty -F "dev/com$variant" speed)
    [ "$line" = "$baud" ] || { echo "speed $speed: the line runs at $line baud, not $baud"; exit 1; }
  done
  # The board was told to run three times; the core runs the idle loop.
  test "$(grep -c '^run: ' "board$variant.err")" -eq 3
  ! grep '^run: ' "board$variant.err" | grep -qi 'unknown'
  echo "variant $variant: load, run and 3000-word round trips at 921600, 460800, 115200 baud"
done

# A device that is not a terminal is refused at open, and a regular file
# is left as it was.
printf 'keep' > dev/com7
./host open 3 7 1 > out.txt 2> err.txt
printf 'ResetAndOpenHPI 0\n' | diff - out.txt
printf 'libtalvec: Cannot open COM7: is %s/dev/com7: not a serial line.\nlibtalvec: InitializeDSK failed.\n' "$PWD" |
  diff - err.txt
test "$(cat dev/com7)" = keep
echo "not a terminal: Cannot open COM7: ..."

# A host holds COM3:; a second host is refused the port, and gets it once
# the first has let go.
rm -f hold.in
mkfifo hold.in
./host hold 3 3 1 < hold.in > hold.out 2> hold.err &
holder=$!
exec 9> hold.in
for _ in $(seq 100); do
  test -s hold.out && break
  sleep 0.1
done
printf 'ResetDsk 1\n' | diff - hold.out
./host open 3 3 1 > out.txt 2> err.txt
printf 'ResetAndOpenHPI 0\n' | diff - out.txt
grep -q '^libtalvec: Cannot open COM3: ' err.txt
grep -qx 'libtalvec: InitializeDSK failed.' err.txt
if grep -q 'TALVEC_DLL\|CreateFile' err.txt; then echo "Windows words on Linux"; exit 1; fi
exec 9>&-
wait "$holder"
holder=
test ! -s hold.err
./host run 3 3 1 prog.out 500 > out.txt 2> err.txt
printf 'ResetAndRunCOFF 1\nHPI block 0x00002000\nround trip ok\n' | diff - out.txt
echo "port in use: second open refused, free again after the holder closed it"

# Six hosts starting at once on one board, twenty times: each either brings
# the board up or is refused the port at its open (another host holds it);
# none is left with a line that gets no answers.
for round in $(seq 20); do
  pids=()
  for h in 1 2 3 4 5 6; do
    ./host open 3 3 1 > "six$h.out" 2> "six$h.err" &
    pids+=($!)
  done
  wait "${pids[@]}" || true
  up=0
  for h in 1 2 3 4 5 6; do
    if grep -qx 'ResetAndOpenHPI 1' "six$h.out"; then
      up=$((up + 1))
    elif ! grep -q 'Cannot open COM3: ' "six$h.err"; then
      echo "round $round, host $h: the port opened but the board did not answer"
      cat "six$h.out" "six$h.err"
      exit 1
    fi
  done
  [ "$up" -ge 1 ] || { echo "round $round: no host brought the board up"; exit 1; }
done
echo "six hosts at once, 20 rounds: each brought the board up or was refused the port"
