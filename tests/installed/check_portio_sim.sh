#!/usr/bin/env bash
# The installed library driving a simulated variant-0 board through the
# port-driver stand-in named by TALVEC_PORT_DRIVER; a driver path that does
# not exist; a driver library that lacks one of the four entry points.
set -euo pipefail
libdir=$(dirname "$(ls "$PREFIX"/lib*/libtalvec.so | head -n 1)")
portio_sim=$libdir/libtalvec-portio-sim.so
test -f "$portio_sim"

# The parallel link opens "LPT1:"; give it a character device to hold.
mkdir -p dev
ln -sf /dev/null dev/lpt1
export TALVEC_DEVICE_DIR=$WORK/dev

cat > host.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvec/talvec.h>

int main(int argc, char** argv) {
  int mode = argc > 1 ? atoi(argv[1]) : LPT_SPP;
  uint32_t out[300], back[300];
  unsigned i;
  TALVEC_setDSP(0);
  if (!TALVEC_StartUp()) {
    printf("StartUp false\n");
    return 0;
  }
  printf("StartUp true\n");
  TALVEC_setLptPort(LPT_PORT_1, mode);
  printf("ResetDsk %d\n", (int)TALVEC_ResetDsk());
  if (!TALVEC_ResetAndOpenHPI()) {
    printf("ResetAndOpenHPI false\n");
    return 0;
  }
  for (i = 0; i < 300; ++i) out[i] = 0x9E3779B9u * (i + 1);
  memset(back, 0, sizeof back);
  if (!TALVEC_Write(0x80000101u, 300, out) || !TALVEC_Read(0x80000101u, 300, back)) {
    printf("transfer false\n");
    return 0;
  }
  printf("round trip %s\n", memcmp(out, back, sizeof out) == 0 ? "ok" : "differs");
  return 0;
}
C
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror -I"$PREFIX/include" host.c \
   -L"$libdir" -ltalvec -Wl,-rpath,"$libdir" -o host

# The simulated board comes up and moves words in every mode, out-of-range
# values included (they run the SPP-style link), with nothing on stderr.
for mode in 0 1 2 3 4 7; do
  TALVEC_PORT_DRIVER=$portio_sim ./host "$mode" > out.txt 2> err.txt
  printf 'StartUp true\nResetDsk 1\nround trip ok\n' | diff - out.txt
  test ! -s err.txt
done
echo "simulated board: up and round trips in modes 0-4 and 7"

# A board that does not answer the second initialisation packet: TALVEC_ResetDsk
# gives 0 and shows nothing (the bring-up after it reports).
TALVEC_SIM_NO_ANSWER=2 TALVEC_PORT_DRIVER=$portio_sim ./host 2 > out.txt 2> err.txt
head -n 2 out.txt | diff <(printf 'StartUp true\nResetDsk 0\n') -
echo "simulated board without an answer to packet 2: ResetDsk 0"

# No driver library at that path: false, and no line on stderr.
TALVEC_PORT_DRIVER=$WORK/no/such/libportio.so ./host > out.txt 2> err.txt
printf 'StartUp false\n' | diff - out.txt
test ! -s err.txt
echo "missing driver: StartUp false, nothing on stderr"

# An empty TALVEC_PORT_DRIVER counts as unset: the default library beside
# libtalvec.so (not installed here), not the host program itself.
TALVEC_PORT_DRIVER= ./host > out.txt 2> err.txt
printf 'StartUp false\n' | diff - out.txt
test ! -s err.txt
echo "empty driver setting: the default library is looked for"

# A driver library with three of the four entry points.
cat > three.c <<'C'
#include <stdint.h>
void DlPortWritePortUchar(uint32_t port, uint8_t value) { (void)port; (void)value; }
void DlPortWritePortUshort(uint32_t port, uint16_t value) { (void)port; (void)value; }
uint8_t DlPortReadPortUchar(uint32_t port) { (void)port; return 0xFF; }
C
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror -shared -fPIC three.c -o libthree.so
TALVEC_PORT_DRIVER=$WORK/libthree.so ./host > out.txt 2> err.txt
printf 'StartUp false\n' | diff - out.txt
printf 'Tessaly: GetProcAddress failed\n' | diff - err.txt
echo "driver without DlPortReadPortUshort: StartUp false, GetProcAddress line"
