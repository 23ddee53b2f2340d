/* A host of the installed library on the parallel port, variant 0:
 *   lpt_host [MODE [startup]]
 * binds the port driver, then (without "startup") brings the board up in
 * MODE (default LPT_SPP) and writes and reads back 300 words. */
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
  if (argc > 2 && strcmp(argv[2], "startup") == 0) return 0;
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
