/* A host program in C: the calling order of the library, step by step.
 *
 *   host_example PROGRAM.out [VARIANT]
 *
 * With the port-driver stand-in (TALVEC_PORT_DRIVER=.../libtalvec-portio-sim.so
 * and TALVEC_DEVICE_DIR holding an lpt1 entry, a link to /dev/null) it runs on
 * the simulated board; `talvec run` sets that up by itself. */
#include <stdio.h>
#include <stdlib.h>

#include <talvec/talvec.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM.out [VARIANT]\n", argv[0]);
    return 2;
  }
  TALVEC_setDSP(argc > 2 ? atoi(argv[2]) : DSP_VERSION_0);
  if (!TALVEC_StartUp()) return 1;
  TALVEC_setLptPort(LPT_PORT_1, LPT_EPP);
  if (!TALVEC_ResetAndRunCOFF(argv[1], true)) return 1;

  uint32_t block = TALVEC_getHPI_BaseAddress();
  uint32_t words[4] = {1, 2, 3, 4};
  uint32_t back[4] = {0};
  if (!TALVEC_Write(block, 4, words) || !TALVEC_Read(block, 4, back)) return 1;
  printf("HPI block at 0x%08X holds %u %u %u %u\n", (unsigned)block, (unsigned)back[0],
         (unsigned)back[1], (unsigned)back[2], (unsigned)back[3]);
  return 0;
}
