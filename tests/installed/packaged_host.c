/* packaged_host PROGRAM.out: a host built the way a user builds one against
 * the installed package (pkg-config or find_package), loading and running a
 * program on the simulated board and reading back through its HPI block.
 * The same code is the C++ host (packaged_host.cpp), where the header's C++
 * view puts the enumeration types into every call. */
#include <stdio.h>

#include <talvec/talvec.h>

#ifdef __cplusplus
#define LANGUAGE "C++"
#else
#define LANGUAGE "C"
#endif

int main(int argc, char** argv) {
  uint32_t words[3] = {0xC0FFEE01u, 0xC0FFEE02u, 0xC0FFEE03u}, back[3] = {0, 0, 0};
  uint32_t symbol = 0;
  if (argc != 2) return 2;
  TALVEC_setDSP(DSP_VERSION_0);
  if (!TALVEC_StartUp()) return 1;
  TALVEC_setLptPort(LPT_PORT_1, LPT_EPP);
  if (!TALVEC_ResetAndRunCOFF(argv[1], true)) return 1;
  if (!TALVEC_GetSymbolValue("_HPI_Block", &symbol)) return 1;
  if (!TALVEC_Write(symbol, 3, words) || !TALVEC_Read(symbol, 3, back)) return 1;
  printf(LANGUAGE ": HPI block 0x%08X, read %08X %08X %08X\n",
         (unsigned)TALVEC_getHPI_BaseAddress(), (unsigned)back[0], (unsigned)back[1],
         (unsigned)back[2]);
  return 0;
}
