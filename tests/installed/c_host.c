/* A plain C host of the installed library. */
#include <stdio.h>

#include <talvec/talvec.h>

int main(void) {
  printf("0x%08X\n", (unsigned)TALVEC_getVersion());
  TALVEC_setDSP(6);
  printf("%d\n", (int)TALVEC_ResetDsk());
  return 0;
}
