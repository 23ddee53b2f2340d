#!/usr/bin/env bash
# In secure execution (a set-uid program here: root runs a copy that is
# set-uid to nobody, which sets the kernel's secure-execution flag) the
# library and the simulator ignore their environment settings: the driver
# is the installed one, "COMn:" is a /dev name (never a network port), the
# stand-in board is the default one.  The same program run plainly shows that the settings do
# take effect otherwise.
set -euo pipefail
if [ "$(id -u)" != 0 ] || ! id -u nobody > /dev/null 2>&1; then
  echo "skipped: making a set-uid host takes root and a user 'nobody'"
  exit 77
fi
build_host privileged_host.c privileged_host -ldl
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror -shared -fPIC "$SOURCE_DIR/planted_driver.c" \
   -o libplanted.so
# Waits, at most 10 s, for a program's first line of output in FILE.
wait_for_line() {
  for _ in $(seq 100); do
    test -s "$1" && return
    sleep 0.1
  done
}
# "COM9:" in the device folder is a simulated serial board's terminal.
"$PREFIX/bin/talvec-simboard" --variant 3 --exit-after-idle 30 > board.out 2> board.err &
board=$!
trap 'kill "$board" 2> /dev/null || true' EXIT
wait_for_line board.out
mkdir -p dev
ln -sf "$(head -n 1 board.out)" dev/com9
export TALVEC_PORT_DRIVER=$WORK/libplanted.so TALVEC_DEVICE_DIR=$WORK/dev
export TALVEC_SIM_BASE=0x278
sim=$LIBDIR/libtalvec-portio-sim.so

# Plainly: the planted driver, the device of the folder (the board answers),
# the stand-in's board at 0x278.
./privileged_host "$sim" > out.txt 2> err.txt
printf 'secure 0\nStartUp true\nResetAndOpenHPI 1\n' | diff - <(head -n 3 out.txt)
grep -qx 'planted driver loaded' err.txt
status=$(sed -n 4p out.txt)
[ "$status" != 'status at 0x279: 0xFF' ] || { echo "plain run: no board at 0x278"; exit 1; }

# Set-uid: every setting ignored.
cp privileged_host secure_host
chown nobody secure_host
chmod 4755 secure_host
chmod -R a+rX "$WORK"
./secure_host "$sim" > out.txt 2> err.txt
if [ "$(head -n 1 out.txt)" = 'secure 0' ]; then
  echo "skipped: the set-uid bit has no effect here (a nosuid mount?)"
  exit 77
fi
printf 'secure 1\nStartUp true\nResetAndOpenHPI 0\nstatus at 0x279: 0xFF\n' | diff - out.txt
if grep -q 'planted driver loaded' err.txt; then
  echo "secure execution: TALVEC_PORT_DRIVER was followed"; exit 1
fi
grep -q '^libtalvec: Cannot open COM9: ' err.txt

# "COM9:" as a network port (a simulated board served over TCP): taken in a
# plain run, never reached in secure execution.
"$PREFIX/bin/talvec-simboard" --variant 3 --listen 127.0.0.1:0 --exit-after-idle 30 --verbose \
    > net.out 2> net.err &
net=$!
trap 'kill "$board" "$net" 2> /dev/null || true' EXIT
wait_for_line net.out
rm -f dev/com9
head -n 1 net.out > dev/com9
./privileged_host "$sim" > out.txt 2> err.txt
[ "$(sed -n 3p out.txt)" = 'ResetAndOpenHPI 1' ] || { echo "plain run: no network board"; exit 1; }
grep -c 'line: host opened' net.err > opens.txt || true
./secure_host "$sim" > out.txt 2> err.txt
[ "$(sed -n 3p out.txt)" = 'ResetAndOpenHPI 0' ] || { echo "secure execution: network port taken"; exit 1; }
sleep 0.2
[ "$(grep -c 'line: host opened' net.err)" = "$(cat opens.txt)" ] ||
  { echo "secure execution: the network port was connected to"; exit 1; }
echo "secure execution: the installed driver, /dev names (no network port) and the default board"
