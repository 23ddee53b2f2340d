#!/usr/bin/env bash
# The installed library driving a simulated variant-0 board through the
# port-driver stand-in named by TALVEC_PORT_DRIVER; a driver path that does
# not exist; a driver library that lacks one of the four entry points.
set -euo pipefail
libdir=$(dirname "$(ls "$PREFIX"/lib*/libtalvec.so | head -n 1)")
portio_sim=$libdir/libtalvec-portio-sim.so
test -f "$portio_sim"

# The parallel link opens "LPT1:" and locks it: give it a character device
# no other check or host that may run at the same time holds, a
# pseudo-terminal of its own.
mkdir -p dev
export TALVEC_DEVICE_DIR=$WORK/dev
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror "$SOURCE_DIR/with_own_lpt.c" -o with_own_lpt

build_host lpt_host.c host

# The simulated board comes up and moves words in every mode, out-of-range
# values included (they run the SPP-style link), with nothing on stderr.
for mode in 0 1 2 3 4 7; do
  TALVEC_PORT_DRIVER=$portio_sim ./with_own_lpt ./host "$mode" > out.txt 2> err.txt
  printf 'StartUp true\nResetDsk 1\nround trip ok\n' | diff - out.txt
  test ! -s err.txt
done
echo "simulated board: up and round trips in modes 0-4 and 7"

# A board that does not answer the second initialisation packet: TALVEC_ResetDsk
# gives 0 and shows nothing (the bring-up after it reports).
TALVEC_SIM_NO_ANSWER=2 TALVEC_PORT_DRIVER=$portio_sim ./with_own_lpt ./host 2 > out.txt 2> err.txt
head -n 2 out.txt | diff <(printf 'StartUp true\nResetDsk 0\n') -
echo "simulated board without an answer to packet 2: ResetDsk 0"

# No driver library at that path: false, and no line on stderr.
TALVEC_PORT_DRIVER=$WORK/no/such/libportio.so ./host > out.txt 2> err.txt
printf 'StartUp false\n' | diff - out.txt
test ! -s err.txt
echo "missing driver: StartUp false, nothing on stderr"

# An empty TALVEC_PORT_DRIVER counts as unset: the hardware driver
# installed beside libtalvec.so is bound (the host stops there, so no port
# is touched).
TALVEC_PORT_DRIVER= ./host 0 startup > out.txt 2> err.txt
printf 'StartUp true\n' | diff - out.txt
test ! -s err.txt
echo "empty driver setting: the installed default driver is bound"

# A driver library with three of the four entry points.
# The Windows side's three-entry driver, its calling-convention words
# spelled away for this platform.
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror -D'__declspec(x)=' -D__stdcall= -shared -fPIC \
   "$SOURCE_DIR/../windows/three_entry_driver.c" -o libthree.so
TALVEC_PORT_DRIVER=$WORK/libthree.so ./host > out.txt 2> err.txt
printf 'StartUp false\n' | diff - out.txt
printf 'Tessaly: The port driver library lacks one of its four entry points.\n' | diff - err.txt
echo "driver without DlPortReadPortUshort: StartUp false, GetProcAddress line"
