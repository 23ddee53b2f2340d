/* A host of the installed library on a serial port:
 *   serial_host run|open|hold VARIANT COMPORT SPEED [COFF WORDS]
 * run: loads and runs COFF, finds its HPI block, writes and reads back
 * WORDS words; open: only ResetAndOpenHPI; hold: opens the link and keeps
 * it until standard input ends. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvec/talvec.h>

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
