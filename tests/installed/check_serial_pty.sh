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
cat > mkcoff.c <<'C'
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static unsigned char buf[256];
static size_t n;
static void u16(uint32_t v) { buf[n++] = v & 0xFF; buf[n++] = (v >> 8) & 0xFF; }
static void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }

int main(int argc, char** argv) {
  const uint32_t entry = 0x400;
  const uint32_t text[8] = {0x00000010, 0x00008000, 0, 0, 0, 0, 0, 0};
  unsigned i;
  FILE* f;
  if (argc != 2) return 2;
  /* file header: version, sections, date, symbols at 130, 1 entry, optional
     header of 28 bytes, flags, target */
  u16(0x00C2); u16(1); u32(0); u32(130); u32(1); u16(28); u16(0); u16(0x0099);
  /* optional header */
  u16(0x0108); u16(0); u32(32); u32(0); u32(0); u32(entry); u32(entry); u32(0);
  /* section header, 48 bytes: raw data at 98 */
  memcpy(buf + n, ".text\0\0\0", 8); n += 8;
  u32(entry); u32(entry); u32(32); u32(98); u32(0); u32(0); u32(0); u32(0); u32(0x20); u32(0);
  for (i = 0; i < 8; ++i) u32(text[i]);
  /* one external int symbol, its name in the string table */
  u32(0); u32(4); u32(0x2000); u16(1); u16(4); buf[n++] = 2; buf[n++] = 0;
  u32(4 + 11); memcpy(buf + n, "_HPI_Block", 11); n += 11;
  f = fopen(argv[1], "wb");
  if (!f || fwrite(buf, 1, n, f) != n || fclose(f) != 0) return 1;
  return 0;
}
C
cc -std=c99 -Wall -Wextra -Werror mkcoff.c -o mkcoff
./mkcoff prog.out

cat > host.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvec/talvec.h>

/* host run|open|hold VARIANT COMPORT SPEED [COFF WORDS] */
int main(int argc, char** argv) {
  const char* what = argv[1];
  int c;
  if (argc < 5) return 2;
  TALVEC_setDSP(atoi(argv[2]));
  TALVEC_StartUp();
  TALVEC_setComPort(atoi(argv[3]), atoi(argv[4]));
  if (strcmp(what, "hold") == 0) {
    printf("ResetDsk %d\n", (int)TALVEC_ResetDsk());
    fflush(stdout);
    while ((c = getchar()) != EOF) {
    }
    return 0;
  }
  if (strcmp(what, "open") == 0) {
    printf("ResetAndOpenHPI %d\n", (int)TALVEC_ResetAndOpenHPI());
    return 0;
  }
  {
    unsigned words = (unsigned)atoi(argv[6]), i;
    uint32_t* out = malloc(4 * words);
    uint32_t* back = malloc(4 * words);
    if (!out || !back) return 1;
    printf("ResetAndRunCOFF %d\n", (int)TALVEC_ResetAndRunCOFF(argv[5], 1));
    printf("HPI block 0x%08X\n", (unsigned)TALVEC_getHPI_BaseAddress());
    for (i = 0; i < words; ++i) out[i] = 0x9E3779B9u * (i + 1) ^ (uint32_t)atoi(argv[4]);
    memset(back, 0, 4 * words);
    if (!TALVEC_Write(0x80000004u, words, out) || !TALVEC_Read(0x80000004u, words, back)) {
      printf("transfer false\n");
      return 0;
    }
    printf("round trip %s\n", memcmp(out, back, 4 * words) == 0 ? "ok" : "differs");
    free(out);
    free(back);
  }
  return 0;
}
C
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror -I"$PREFIX/include" host.c \
   -L"$libdir" -ltalvec -Wl,-rpath,"$libdir" -o host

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
  for speed in 1 2 0; do
    ./host run "$variant" "$variant" "$speed" prog.out 3000 > out.txt 2> err.txt
    printf 'ResetAndRunCOFF 1\nHPI block 0x00002000\nround trip ok\n' | diff - out.txt
    test ! -s err.txt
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
printf 'TALVEC_DLL: CreateFile on COM7: failed.\nTALVEC_DLL: InitializeDSK failed.\n' | diff - err.txt
test "$(cat dev/com7)" = keep
echo "not a terminal: CreateFile on COM7: failed."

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
printf 'TALVEC_DLL: CreateFile on COM3: failed.\nTALVEC_DLL: InitializeDSK failed.\n' | diff - err.txt
exec 9>&-
wait "$holder"
holder=
test ! -s hold.err
./host run 3 3 1 prog.out 500 > out.txt 2> err.txt
printf 'ResetAndRunCOFF 1\nHPI block 0x00002000\nround trip ok\n' | diff - out.txt
echo "port in use: second open refused, free again after the holder closed it"
